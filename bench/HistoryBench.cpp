// The history's queries on a file of an installation's size: 256 objects, each switched on or off
// every minute, for `KVORTEL_HISTORY_DAYS` days (90 by default: about 33 million changes), with an
// error of a quarter of an hour once a day and, for every eighth object, two warnings a day.
//
//   KVORTEL_HISTORY_DB=/var/tmp/history-90d.sqlite build/bin/history_bench
//
// The file is filled once when it does not exist (minutes; kept for later runs). Without the
// variable, a 2-day file in /tmp is used, so that the benchmark always runs.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "history/HistoryReader.h"
#include "history/HistorySchema.h"
#include "history/HistoryStore.h"

namespace {

using kvortel::HistoryBatch;
using kvortel::HistoryRecordKey;
namespace schema = kvortel::history_schema;

constexpr std::int64_t kMinuteMs = 60'000;
constexpr std::int64_t kDayMs = 24 * 60 * kMinuteMs;
constexpr std::int64_t kEndMs = 1796083200000;  // 2026-12-01 00:00 UTC, the file's "now"
constexpr int kObjects = 256;
constexpr int kWidth = 1200;  // a desktop browser's timeline, in pixels

int Days() {
  const char* days = std::getenv("KVORTEL_HISTORY_DAYS");
  return days != nullptr ? std::max(1, std::atoi(days)) : 90;
}

std::string FilePath() {
  if (const char* file = std::getenv("KVORTEL_HISTORY_DB")) return file;
  return (std::filesystem::temp_directory_path() / "kvortel-history-bench-2d.sqlite").string();
}

// An object's flags in a minute: on every other minute; an error for 15 minutes from an hour of
// the day of its own; every eighth object warned for 5 minutes twice a day.
int FlagsAt(int object, std::int64_t minute) {
  const std::int64_t ofDay = minute % (24 * 60);
  int flags = (minute + object) % 2 == 0 ? schema::kOn : 0;
  const std::int64_t errorFrom = (object * 37) % (24 * 60);
  if (ofDay >= errorFrom && ofDay < errorFrom + 15) flags |= schema::kError;
  if (object % 8 == 0 && (ofDay % 720) >= 300 && (ofDay % 720) < 305) flags |= schema::kWarning;
  return flags;
}

void Fill(const std::string& file, int days) {
  std::fprintf(stderr, "filling %s with %d days of %d objects...\n", file.c_str(), days, kObjects);
  const auto started = std::chrono::steady_clock::now();
  kvortel::HistoryStore store(file);
  const std::int64_t firstMinute = (kEndMs - days * kDayMs) / kMinuteMs;
  const std::int64_t minutes = days * 24 * 60;
  HistoryBatch batch;
  for (std::int64_t m = 0; m < minutes; ++m) {
    const std::int64_t minute = firstMinute + m;
    for (int object = 1; object <= kObjects; ++object) {
      const std::int64_t time = minute * kMinuteMs + object * 200;
      batch.changes.push_back(
          {time,
           {'O', static_cast<std::uint16_t>(object), static_cast<std::uint16_t>(object % 200),
            "Object " + std::to_string(object)},
           FlagsAt(object, minute)});
    }
    batch.minutes.push_back({minute * kMinuteMs, 1800 + m % 300, 180, m % 97 == 0 ? 1 : 0});
    if (m % 60 == 59) {  // an hour a transaction
      store.Write(batch);
      batch = HistoryBatch{};
    }
  }
  if (!batch.Empty()) store.Write(batch);
  store.Database().Exec("PRAGMA wal_checkpoint(TRUNCATE)");
  std::fprintf(stderr, "filled in %.0f s\n",
               std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
}

kvortel::HistoryReader& Reader() {
  static const std::string file = [] {
    const std::string path = FilePath();
    if (!std::filesystem::exists(path)) Fill(path, std::getenv("KVORTEL_HISTORY_DB") ? Days() : 2);
    return path;
  }();
  static kvortel::HistoryReader reader(file);
  return reader;
}

void Describe(benchmark::State& state) {
  const std::string file = FilePath();
  state.counters["file_MB"] = static_cast<double>(std::filesystem::file_size(file)) / 1e6;
}

// One record's day, as the history view first shows it.
void BM_RecordDay(benchmark::State& state) {
  kvortel::HistoryReader& reader = Reader();
  std::size_t pieces = 0;
  for (auto _ : state) {
    pieces = reader.Timeline(HistoryRecordKey{'O', 128}, kEndMs - kDayMs, kEndMs, kWidth).size();
  }
  state.counters["pieces"] = static_cast<double>(pieces);
  Describe(state);
}
BENCHMARK(BM_RecordDay)->Unit(benchmark::kMillisecond);

// One record's 30 days, thinned to the width.
void BM_RecordMonth(benchmark::State& state) {
  kvortel::HistoryReader& reader = Reader();
  std::size_t pieces = 0;
  for (auto _ : state) {
    pieces =
        reader.Timeline(HistoryRecordKey{'O', 128}, kEndMs - 30 * kDayMs, kEndMs, kWidth).size();
  }
  state.counters["pieces"] = static_cast<double>(pieces);
}
BENCHMARK(BM_RecordMonth)->Unit(benchmark::kMillisecond);

// The whole installation's errors and warnings over a week.
void BM_InstallationWeekProblems(benchmark::State& state) {
  kvortel::HistoryReader& reader = Reader();
  std::size_t rows = 0;
  for (auto _ : state) rows = reader.Problems(kEndMs - 7 * kDayMs, kEndMs, kWidth).size();
  state.counters["records"] = static_cast<double>(rows);
}
BENCHMARK(BM_InstallationWeekProblems)->Unit(benchmark::kMillisecond);

// Frames per minute over 30 days.
void BM_TrafficMonth(benchmark::State& state) {
  kvortel::HistoryReader& reader = Reader();
  for (auto _ : state) {
    benchmark::DoNotOptimize(reader.Minutes(kEndMs - 30 * kDayMs, kEndMs, kWidth));
  }
}
BENCHMARK(BM_TrafficMonth)->Unit(benchmark::kMillisecond);

// The writer's opening at each start: the layout checked and every record's last flags read,
// while the station's first batches wait for it.
void BM_StoreOpens(benchmark::State& state) {
  Reader();  // filled
  for (auto _ : state) kvortel::HistoryStore store(FilePath());
}
BENCHMARK(BM_StoreOpens)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
