#include "replay/JournalHistory.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "history/HistoryStore.h"
#include "replay/HistoryImport.h"
#include "support/ScopedTimeZone.h"
#include "support/TempDir.h"

namespace kvortel::testing {
namespace {

constexpr std::int64_t kNoon = 1772366400000;  // 2026-03-01 12:00:00 UTC

class JournalHistoryTest : public ::testing::Test {
 protected:
  JournalHistoryTest() : previous_(std::filesystem::current_path()) {
    std::filesystem::current_path(dir.Root());
    dir.Write("Ini.ini",
              "[Options]\r\nfile_Module=modules.txt\r\nfile_Object_=objects.txt\r\n"
              "file_Function_=functions.txt\r\nfile_Script=scripts.txt\r\n");
    dir.Write("modules.txt", "1\r\n5~Hall~50~50~\r\n");
    dir.Write("objects.txt", "2\r\n1~1~Boiler~120~120~\r\n2~1~\xCB\xE0\xEC\xEF\xE0~50~150~\r\n");
    dir.Write("functions.txt", "0\r\n");
    dir.Write("scripts.txt",
              "4\r\n"
              "event 5:ON#on_on O2~\r\n"
              "event 5:ERR#error_on O1;on_on O2~\r\n"
              "event 5:OFF#on_off O2;error_off O1~\r\n"
              "event 5:BAD#on_on Ox~\r\n"
              "0\r\n");
  }
  ~JournalHistoryTest() override { std::filesystem::current_path(previous_); }

  // Every batch the import hands on, after a replay of `journal`.
  std::vector<HistoryBatch> Import(const std::string& journal,
                                   std::optional<std::int64_t> untilMs = std::nullopt) {
    dir.Write("journal.log", journal);
    std::vector<HistoryBatch> batches;
    JournalHistory history([&](HistoryBatch&& batch) { batches.push_back(std::move(batch)); },
                           untilMs);
    ReplayOptions options{dir.Path("journal.log"), dir.Path("Ini.ini"), false, stderr, &history};
    ReplayJournal(options, nullptr);
    history.Finish();
    leftOut = history.LeftOut();
    return batches;
  }

  ScopedTimeZone zone{"UTC"};  // the expected milliseconds do not depend on the machine
  TempDir dir;
  std::int64_t leftOut = 0;

 private:
  std::filesystem::path previous_;
};

// What the scripts did to the records, at the frames' times, named as the records were named,
// each a real change only; the start line sets the loaded state again; minutes count the frames
// in, out and the scripts' errors.
TEST_F(JournalHistoryTest, ScriptsChangesBecomeImportedHistory) {
  const std::vector<HistoryBatch> batches = Import(
      "2026-03-01 12:00:00.100\tKvortel 0.1.0 started\n"
      "2026-03-01 12:00:01.250\t# 5 0 2 ON\n"
      "2026-03-01 12:00:02.000\t# 5 0 2 ON\n"  // already on: no change
      "2026-03-01 12:00:03.500\t# 5 0 3 ERR\n"
      "2026-03-01 12:00:04.000\t# 5 0 3 BAD\n"
      "2026-03-01 12:01:10.000\t# 5 0 3 OFF\n"
      "2026-03-01 12:02:00.000\tKvortel 0.1.0 started\n"
      "2026-03-01 12:02:01.000\t# 5 0 2 ON\n"
      "2026-03-01 12:02:30.000\tKvortel 0.1.0 started\n");
  ASSERT_EQ(batches.size(), 1u);
  const HistoryBatch& batch = batches[0];
  EXPECT_TRUE(batch.imported);
  struct Expected {
    std::int64_t timeMs;
    char kind;
    std::uint16_t position;
    std::string name;
    int flags;
  };
  const std::vector<Expected> expected = {
      {kNoon + 1250, 'O', 2, "\xD0\x9B\xD0\xB0\xD0\xBC\xD0\xBF\xD0\xB0", 1},
      {kNoon + 3500, 'O', 1, "Boiler", 2},
      {kNoon + 70000, 'O', 2, "\xD0\x9B\xD0\xB0\xD0\xBC\xD0\xBF\xD0\xB0", 0},
      {kNoon + 70000, 'O', 1, "Boiler", 0},
      {kNoon + 121000, 'O', 2, "\xD0\x9B\xD0\xB0\xD0\xBC\xD0\xBF\xD0\xB0", 1},
      {kNoon + 150000, 'O', 2, "\xD0\x9B\xD0\xB0\xD0\xBC\xD0\xBF\xD0\xB0", 0},  // restarted
  };
  ASSERT_EQ(batch.changes.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(batch.changes[i].timeMs, expected[i].timeMs);
    EXPECT_EQ(batch.changes[i].record.kind, expected[i].kind);
    EXPECT_EQ(batch.changes[i].record.position, expected[i].position);
    EXPECT_EQ(batch.changes[i].record.code, expected[i].position == 1 ? 1 : 2);
    EXPECT_EQ(batch.changes[i].record.name, expected[i].name);
    EXPECT_EQ(batch.changes[i].flags, expected[i].flags);
  }
  ASSERT_EQ(batch.events.size(), 3u);
  EXPECT_EQ(batch.events[0].what, "start");
  EXPECT_EQ(batch.events[2].timeMs, kNoon + 150000);
  ASSERT_EQ(batch.minutes.size(), 3u);
  EXPECT_EQ(batch.minutes[0].minuteMs, kNoon);
  EXPECT_EQ(batch.minutes[0].framesIn, 4);
  EXPECT_EQ(batch.minutes[0].scriptErrors, 1);  // Ox is no position
  EXPECT_EQ(batch.minutes[1].framesIn, 1);
  EXPECT_EQ(batch.minutes[2].minuteMs, kNoon + 120000);
}

// Only the time before the live history began is filled; what comes after is left to it, and
// large journals go on in batches of a bounded size.
TEST_F(JournalHistoryTest, StopsWhereTheLiveHistoryBeginsAndBatchesLargeJournals) {
  std::string journal;
  for (int second = 0; second < 50; ++second) {
    for (int i = 0; i < 30; ++i) {
      char line[64];
      std::snprintf(line, sizeof line, "2026-03-01 12:00:%02d.%03d\t# 5 0 %d %s\n", second, i * 10,
                    i % 2 == 0 ? 2 : 3, i % 2 == 0 ? "ON" : "OFF");
      journal += line;
    }
  }
  const std::vector<HistoryBatch> all = Import(journal);
  std::size_t changes = 0;
  for (const HistoryBatch& batch : all) {
    EXPECT_LE(batch.Size(), JournalHistory::kBatchEntries);
    changes += batch.changes.size();
  }
  EXPECT_EQ(changes, 1500u);
  EXPECT_GT(all.size(), 1u);

  const std::vector<HistoryBatch> early = Import(journal, kNoon + 10'000);
  std::size_t kept = 0;
  for (const HistoryBatch& batch : early) {
    for (const HistoryChange& change : batch.changes) EXPECT_LT(change.timeMs, kNoon + 10'000);
    kept += batch.changes.size();
    EXPECT_TRUE(batch.minutes.empty());  // the minute the live history shares is its own
  }
  EXPECT_EQ(kept, 300u);
  EXPECT_EQ(leftOut, 1200 + 1);
}

// Into a real file: the rows are marked imported, the time the live history already holds is left
// to it, and importing the same journal twice keeps one copy.
TEST_F(JournalHistoryTest, ImportsIntoTheFileOnceBeforeTheLiveHistory) {
  {
    HistoryStore live(dir.Path("history.sqlite"));
    HistoryBatch batch;
    batch.events.push_back({kNoon + 100'000, "start", ""});
    batch.changes.push_back({kNoon + 100'500, {'O', 1, 1, "Boiler"}, 1});
    live.Write(batch);
  }
  dir.Write("journal.log",
            "2026-03-01 12:00:01.250\t# 5 0 2 ON\n"
            "2026-03-01 12:00:03.500\t# 5 0 3 ERR\n"
            "2026-03-01 12:01:10.000\t# 5 0 3 OFF\n"
            "2026-03-01 12:02:00.000\t# 5 0 2 ON\n");
  const HistoryImportOptions options{dir.Path("journal.log"), dir.Path("Ini.ini"),
                                     dir.Path("history.sqlite"), stderr};
  const HistoryImportResult first = ImportJournalHistory(options);
  const HistoryImportResult again = ImportJournalHistory(options);
  EXPECT_EQ(first.written, again.written);
  EXPECT_EQ(first.replaced, 0);
  EXPECT_EQ(again.replaced, first.written + 1);  // and the error's span
  EXPECT_EQ(first.leftOut, 3);  // 12:02:00, its minute and 12:01, which the live history shares

  SqliteDatabase db(dir.Path("history.sqlite"), SqliteDatabase::Mode::kReadOnly);
  SqliteStatement rows(db,
                       "SELECT c.time_ms, r.position, c.flags, c.imported FROM changes c JOIN "
                       "records r ON r.id = c.record ORDER BY c.time_ms, c.rowid");
  std::vector<std::vector<std::int64_t>> found;
  while (rows.Step()) found.push_back({rows.Int(0), rows.Int(1), rows.Int(2), rows.Int(3)});
  const std::vector<std::vector<std::int64_t>> expected = {
      {kNoon + 1250, 2, 1, 1},  {kNoon + 3500, 1, 2, 1},    {kNoon + 70000, 2, 0, 1},
      {kNoon + 70000, 1, 0, 1}, {kNoon + 100'500, 1, 1, 0},
  };
  EXPECT_EQ(found, expected);
  EXPECT_EQ(db.QueryInt("SELECT count(*) FROM problems WHERE imported = 1"), 1);
  EXPECT_EQ(db.QueryInt("SELECT count(*) FROM minutes WHERE imported = 1"), 1);
}

}  // namespace
}  // namespace kvortel::testing
