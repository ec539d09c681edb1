#include "history/HistoryReader.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vector>

#include "HistoryReaderFixture.h"

namespace kvortel {

// For the matchers, found beside the types they compare.
bool operator==(const HistoryMinute& a, const HistoryMinute& b) {
  return a.minuteMs == b.minuteMs && a.framesIn == b.framesIn && a.framesOut == b.framesOut &&
         a.scriptErrors == b.scriptErrors;
}
void PrintTo(const HistorySpan& span, std::ostream* out) {
  *out << "[" << span.fromMs << ", " << span.toMs << ") " << span.flags;
}

namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

constexpr int kOn = history_schema::kOn;
constexpr int kError = history_schema::kError;
constexpr int kWarning = history_schema::kWarning;

struct Seen {
  std::int64_t timeMs;
  std::string record;  // "O3 5 name"
  int flags;
  bool operator==(const Seen&) const = default;
};
void PrintTo(const Seen& seen, std::ostream* out) {
  *out << seen.timeMs << " " << seen.record << " " << seen.flags;
}
class HistoryReaderTest : public HistoryFileFixture {
 protected:
  std::vector<Seen> Changes(const std::optional<HistoryRecordKey>& key, std::int64_t since,
                            std::int64_t until) {
    HistoryReader reader(file_);
    std::vector<Seen> seen;
    reader.Changes(key, since, until, [&seen](const HistoryChange& change) {
      std::string record = HistoryRecordKeyText({change.record.kind, change.record.position});
      record += ' ';
      record += std::to_string(change.record.code) + ' ' + change.record.name;
      seen.push_back({change.timeMs, record, change.flags});
    });
    return seen;
  }
};

TEST_F(HistoryReaderTest, ChangesStartWithEachRecordsStateBeforeTheRange) {
  const auto lamp = Naming('O', 3, 5, "Лампа");
  const auto pump = Naming('M', 2, 7, "Насос");
  const auto idle = Naming('O', 9, 1, "Без изменений в диапазоне");
  Change(100, lamp, kOn);
  Change(150, idle, kWarning);
  Change(180, pump, kOn | kError);
  Change(190, pump, kOn);  // the last before 200 is what counts
  Change(250, lamp, 0);
  Change(300, pump, 0);
  Change(400, lamp, kOn);  // at `until`: outside
  EXPECT_THAT(Changes(std::nullopt, 200, 400),
              ElementsAre(Seen{100, "O3 5 Лампа", kOn},
                          Seen{150, "O9 1 Без изменений в диапазоне", kWarning},
                          Seen{190, "M2 7 Насос", kOn}, Seen{250, "O3 5 Лампа", 0},
                          Seen{300, "M2 7 Насос", 0}));
  EXPECT_THAT(Changes(HistoryRecordKey{'O', 3}, 200, 400),
              ElementsAre(Seen{100, "O3 5 Лампа", kOn}, Seen{250, "O3 5 Лампа", 0}));
  EXPECT_THAT(Changes(HistoryRecordKey{'O', 3}, HistoryReader::kNoLimitBefore, 200),
              ElementsAre(Seen{100, "O3 5 Лампа", kOn}));
  EXPECT_THAT(Changes(HistoryRecordKey{'O', 4}, 0, 1000), IsEmpty());
}

TEST_F(HistoryReaderTest, ARecordIsAllItsNamings) {
  const auto before = Naming('O', 3, 5, "Лампа");
  const auto other = Naming('O', 4, 5, "Лампа");  // same code and name, another position
  const auto after = Naming('O', 3, 6, "Лампа, \"кухня\"");
  Change(100, before, kOn);
  Change(110, other, kOn);
  Change(200, after, kOn | kWarning);
  Change(300, after, 0);
  EXPECT_THAT(
      Changes(HistoryRecordKey{'O', 3}, 150, 1000),
      ElementsAre(Seen{100, "O3 5 Лампа", kOn}, Seen{200, "O3 6 Лампа, \"кухня\"", kOn | kWarning},
                  Seen{300, "O3 6 Лампа, \"кухня\"", 0}));
  HistoryReader reader(file_);
  EXPECT_THAT(reader.Timeline({'O', 3}, 150, 1000, 100),
              ElementsAre(HistorySpan{150, 200, kOn}, HistorySpan{200, 300, kOn | kWarning}));
  const std::vector<HistoryRecord> records = reader.Records();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0], (HistoryRecord{'O', 3, 6, "Лампа, \"кухня\""}));
  EXPECT_EQ(records[1], (HistoryRecord{'O', 4, 5, "Лампа"}));
}

TEST_F(HistoryReaderTest, RecordsComeModulesFirstUnderTheirLatestNaming) {
  // The naming last used wins even when an older one was written later (an import).
  const auto recent = Naming('O', 1, 2, "новое");
  const auto imported = Naming('O', 1, 1, "старое");
  const auto module = Naming('M', 12, 12, "Котёл");
  Change(500, recent, kOn);
  Change(100, imported, kOn);
  const std::vector<HistoryRecord> records = HistoryReader(file_).Records();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0], (HistoryRecord{'M', 12, 12, "Котёл"}));
  EXPECT_EQ(records[1], (HistoryRecord{'O', 1, 2, "новое"}));
  (void)module;
}

// Exact pieces while the changes are few; per pixel the union of the flags seen beyond that.
TEST_F(HistoryReaderTest, TimelineIsExactOrThinnedToPixels) {
  const auto lamp = Naming('O', 3, 5, "Лампа");
  Change(50, lamp, kOn);
  // Pixel [100, 110): on, a short error, on again.
  Change(102, lamp, kOn | kError);
  Change(103, lamp, kOn);
  // Pixel [110, 120): off in the middle, a warning at its end that stays.
  Change(112, lamp, 0);
  Change(118, lamp, kWarning);
  // Pixels [120, 150): nothing changes; [150, 160): off for good.
  Change(155, lamp, 0);
  Change(156, lamp, 0);
  HistoryReader reader(file_);
  // 6 changes, 3 pixels from 100 to 200 would allow 6: still exact.
  EXPECT_THAT(reader.Timeline({'O', 3}, 100, 200, 3),
              ElementsAre(HistorySpan{100, 102, kOn}, HistorySpan{102, 103, kOn | kError},
                          HistorySpan{103, 112, kOn}, HistorySpan{118, 155, kWarning}));
  // 10 pixels of 10 ms allow 20 changes: exact; 2 pixels of 50 ms allow 4: thinned.
  EXPECT_EQ(reader.Timeline({'O', 3}, 100, 200, 10).size(), 4u);
  EXPECT_THAT(
      reader.Timeline({'O', 3}, 100, 200, 2),
      ElementsAre(HistorySpan{100, 150, kOn | kError | kWarning}, HistorySpan{150, 200, kWarning}));
  EXPECT_THAT(reader.Timeline({'O', 3}, 100, 200, 1),
              ElementsAre(HistorySpan{100, 200, kOn | kError | kWarning}));
  EXPECT_THAT(reader.Timeline({'O', 4}, 100, 200, 4), IsEmpty());
}

TEST_F(HistoryReaderTest, ThinnedTimelineKeepsTheStateBeforeAndQuietPixels) {
  const auto lamp = Naming('O', 3, 5, "Лампа");
  Change(10, lamp, kOn);
  for (int t = 160; t < 170; ++t) Change(t, lamp, t % 2 == 0 ? kOn : kOn | kError);
  Change(170, lamp, 0);
  HistoryReader reader(file_);
  // 11 changes in 2 pixels: thinned; the first pixel has no change and keeps "on" from before.
  EXPECT_THAT(reader.Timeline({'O', 3}, 100, 200, 2),
              ElementsAre(HistorySpan{100, 150, kOn}, HistorySpan{150, 200, kOn | kError}));
  EXPECT_THAT(reader.Timeline({'O', 3}, 100, 201, 4),
              ElementsAre(HistorySpan{100, 152, kOn}, HistorySpan{152, 178, kOn | kError}));
}

// Changes of one record in one millisecond (two frames in one read, a flapping contact) keep the
// order they were written in, in every read: a lamp switched on then off reads off. Ordered by
// their flags, as before, it read on.
TEST_F(HistoryReaderTest, ChangesOfOneMillisecondKeepTheOrderWritten) {
  const auto lamp = Naming('O', 3, 5, "Лампа");
  Change(100, lamp, kOn);
  Change(100, lamp, 0);
  Change(160, lamp, kOn | kError);
  for (int t = 161; t < 170; ++t) Change(t, lamp, kOn);
  Change(170, lamp, kWarning);
  Change(170, lamp, 0);
  EXPECT_THAT(Changes(HistoryRecordKey{'O', 3}, 0, 120),
              ElementsAre(Seen{100, "O3 5 Лампа", kOn}, Seen{100, "O3 5 Лампа", 0}));
  EXPECT_THAT(Changes(HistoryRecordKey{'O', 3}, 120, 150), ElementsAre(Seen{100, "O3 5 Лампа", 0}));
  EXPECT_THAT(Changes(HistoryRecordKey{'O', 3}, 171, 200), ElementsAre(Seen{170, "O3 5 Лампа", 0}));
  HistoryReader reader(file_);
  EXPECT_THAT(reader.Timeline({'O', 3}, 50, 150, 100), IsEmpty());  // exact: off after 100
  // Thinned: each pixel shows what it saw; the one of [150, 200) ends off, and so stays.
  EXPECT_THAT(
      reader.Timeline({'O', 3}, 100, 300, 4),
      ElementsAre(HistorySpan{100, 150, kOn}, HistorySpan{150, 200, kOn | kError | kWarning}));
}

struct ProblemCase {
  const char* what;
  std::int64_t startMs;
  std::int64_t endMs;             // -1: lasting
  std::vector<HistorySpan> seen;  // in [1000, 2000), pixels of 1 ms
};

class HistoryProblemsTest : public HistoryFileFixture,
                            public ::testing::WithParamInterface<ProblemCase> {};

TEST_P(HistoryProblemsTest, SpansOverlappingTheRangeAreClippedToIt) {
  const auto lamp = Naming('O', 3, 5, "Лампа");
  Problem(lamp, kError, GetParam().startMs, GetParam().endMs);
  const std::vector<HistoryProblemRow> rows = HistoryReader(file_).Problems(1000, 2000, 1000);
  if (GetParam().seen.empty()) {
    EXPECT_THAT(rows, IsEmpty());
    return;
  }
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].record, (HistoryRecord{'O', 3, 5, "Лампа"}));
  EXPECT_THAT(rows[0].spans, ElementsAreArray(GetParam().seen));
}

INSTANTIATE_TEST_SUITE_P(
    Edges, HistoryProblemsTest,
    ::testing::Values(ProblemCase{"inside", 1200, 1300, {{1200, 1300, kError}}},
                      ProblemCase{"ends where the range starts", 500, 1000, {}},
                      ProblemCase{"ends just inside", 500, 1001, {{1000, 1001, kError}}},
                      ProblemCase{"starts where the range ends", 2000, 2100, {}},
                      ProblemCase{"starts just inside", 1999, 2100, {{1999, 2000, kError}}},
                      ProblemCase{"over the whole range", 10, 5000, {{1000, 2000, kError}}},
                      ProblemCase{"lasting from before", 10, -1, {{1000, 2000, kError}}},
                      ProblemCase{"lasting from inside", 1500, -1, {{1500, 2000, kError}}},
                      ProblemCase{"lasting from after", 2500, -1, {}}),
    [](const auto& info) {
      std::string name;
      for (const char* c = info.param.what; *c != 0; ++c) name += std::isalnum(*c) ? *c : '_';
      return name;
    });

TEST_F(HistoryReaderTest, ProblemsAreWidenedToAPixelAndJoinedPerFlag) {
  const auto lamp = Naming('O', 3, 5, "Лампа");
  const auto pump = Naming('M', 2, 7, "Насос");
  const auto renamed = Naming('O', 3, 6, "Лампа 2");
  Naming('O', 8, 1, "Без проблем");
  // Pixels of 10 ms over [0, 1000).
  Problem(lamp, kError, 100, 101);     // widened to [100, 110)
  Problem(renamed, kError, 108, 130);  // touches it: joined, under the latest naming
  Problem(lamp, kWarning, 105, 106);   // another flag: apart
  Problem(lamp, kError, 131, 200);     // 1 ms after: apart
  Problem(pump, kWarning, 500, -1);
  const std::vector<HistoryProblemRow> rows = HistoryReader(file_).Problems(0, 1000, 100);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].record, (HistoryRecord{'M', 2, 7, "Насос"}));
  EXPECT_THAT(rows[0].spans, ElementsAre(HistorySpan{500, 1000, kWarning}));
  EXPECT_EQ(rows[1].record, (HistoryRecord{'O', 3, 6, "Лампа 2"}));
  EXPECT_THAT(rows[1].spans,
              ElementsAre(HistorySpan{100, 130, kError}, HistorySpan{105, 115, kWarning},
                          HistorySpan{131, 200, kError}));
}

// A span from before the range joins those in it in the order of their starts, whichever index
// found it.
TEST_F(HistoryReaderTest, ProblemsFromBeforeTheRangeJoinInOrder) {
  const auto lamp = Naming('O', 3, 5, "Лампа");
  Problem(lamp, kError, 1005, 1010);
  Problem(lamp, kError, 500, 1003);
  Problem(lamp, kWarning, 1100, 1200);
  Problem(lamp, kWarning, 10, -1);
  const std::vector<HistoryProblemRow> rows = HistoryReader(file_).Problems(1000, 2000, 1000);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_THAT(rows[0].spans,
              ElementsAre(HistorySpan{1000, 1003, kError}, HistorySpan{1000, 2000, kWarning},
                          HistorySpan{1005, 1010, kError}));
}

TEST_F(HistoryReaderTest, MinutesAreSummedIntoBucketsOfWholeMinutes) {
  for (int minute = 0; minute < 10; ++minute) {
    std::string sql = "INSERT INTO minutes (minute_ms, frames_in, frames_out, script_errors) ";
    sql += "VALUES (";
    sql += std::to_string(minute * 60000) + ", " + std::to_string(minute) + ", 1, " +
           std::to_string(minute == 7 ? 2 : 0) + ")";
    Sql(sql);
  }
  HistoryReader reader(file_);
  // 10 minutes over 1000 pixels: buckets of one minute, never less; minute 9 is outside.
  HistoryTraffic fine = reader.Minutes(60000, 9 * 60000, 1000);
  EXPECT_EQ(fine.bucketMs, 60000);
  ASSERT_EQ(fine.buckets.size(), 8u);
  EXPECT_EQ(fine.buckets[0], (HistoryMinute{60000, 1, 1, 0}));
  // 4 pixels over 8 minutes: buckets of two.
  HistoryTraffic coarse = reader.Minutes(60000, 9 * 60000, 4);
  EXPECT_EQ(coarse.bucketMs, 120000);
  EXPECT_THAT(coarse.buckets,
              ElementsAre(HistoryMinute{60000, 1 + 2, 2, 0}, HistoryMinute{180000, 3 + 4, 2, 0},
                          HistoryMinute{300000, 5 + 6, 2, 0}, HistoryMinute{420000, 7 + 8, 2, 2}));
  // 3 pixels over 8 minutes: 160 s a pixel, rounded up to 3 minutes.
  EXPECT_EQ(reader.Minutes(60000, 9 * 60000, 3).bucketMs, 180000);
  // A range from within a minute has that minute; buckets stay on whole minutes.
  HistoryTraffic within = reader.Minutes(90000, 3 * 60000 + 1, 1000);
  EXPECT_THAT(within.buckets,
              ElementsAre(HistoryMinute{60000, 1, 1, 0}, HistoryMinute{120000, 2, 1, 0},
                          HistoryMinute{180000, 3, 1, 0}));
}

TEST_F(HistoryReaderTest, RecordKeysAreKindAndPosition) {
  EXPECT_EQ(ParseHistoryRecordKey("O3"), (HistoryRecordKey{'O', 3}));
  EXPECT_EQ(ParseHistoryRecordKey("m12"), (HistoryRecordKey{'M', 12}));
  for (const char* bad : {"", "O", "X3", "O-1", "O3a", "3", "O 3", "O99999"}) {
    EXPECT_FALSE(ParseHistoryRecordKey(bad)) << bad;
  }
  EXPECT_EQ(HistoryRecordKeyText({'M', 2}), "M2");
}

TEST_F(HistoryReaderTest, AFileWithoutTheLayoutIsRefused) {
  const std::string empty = folder_ + "/empty.sqlite";
  { SqliteDatabase db(empty, SqliteDatabase::Mode::kReadWriteCreate); }
  EXPECT_THROW(HistoryReader{empty}, SqliteError);
  EXPECT_THROW(HistoryReader{folder_ + "/missing.sqlite"}, SqliteError);
}

}  // namespace
}  // namespace kvortel
