/*
 * Checks how history times are read and written in local time, and the exact CSV made from a
 * history file. The time tests each set a zone and compare text with milliseconds since 1970 in
 * UTC. The CSV tests store changes through the fixture, then read them back with a new reader and
 * compare the whole text, so column order, quoting and row order all count.
 */
#include "history/HistoryCsv.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <cstdio>

#include "HistoryReaderFixture.h"
#include "history/HistoryTime.h"
#include "support/ScopedTimeZone.h"

namespace kvortel {
namespace {

// Local time is the zone a test names: Moscow's (UTC+3 all year) needs no zone files.
using LocalZone = testing::ScopedTimeZone;

constexpr std::int64_t kHour = 3600 * 1000;
// 2025-03-01 00:00:00 UTC.
constexpr std::int64_t kMarchFirstUtc = 1740787200000;

// The sign in a POSIX zone is reversed: MSK-3 is three hours ahead of UTC. Local midnight on 1
// March is therefore 21:00 UTC the day before, kMarchFirstUtc - 3 * kHour.
TEST(HistoryTimeTest, TheOperatorsFormsAreLocalTime) {
  const LocalZone moscow("MSK-3");
  const struct {
    const char* text;
    std::int64_t ms;
  } good[] = {
      {"2025-03-01", kMarchFirstUtc - 3 * kHour}, {"2025-03-01 03:00", kMarchFirstUtc},
      {"2025-03-01T03:00", kMarchFirstUtc},       {"2025-03-01 03:00:59", kMarchFirstUtc + 59000},
      {"2024-02-29 00:00", 1709154000000},        {"1970-01-01 03:00:00", 0},
  };
  for (const auto& c : good) EXPECT_EQ(ParseHistoryTime(c.text), c.ms) << c.text;
  // Dates and times out of range must be refused, not rolled over as mktime would do, turning
  // 2025-02-29 into 1 March.
  for (const char* bad :
       {"", "2025-3-01", "2025-03-01 ", "2025-03-01 3:00", "2025-02-29", "2025-13-01", "2025-04-31",
        "2025-03-01 24:00", "2025-03-01 23:60", "2025-03-01 23:59:60", "2025-03-01x03:00",
        "2025/03/01", "2025-03-01 03:00:00.000", "yesterday", "1969-12-31"}) {
    EXPECT_FALSE(ParseHistoryTime(bad)) << bad;
  }
}

TEST(HistoryTimeTest, ADaylightSavingZoneKeepsItsRules) {
  // Summer time runs from the last Sunday of March at 02:00 to the last Sunday of October at
  // 03:00, in 2025 the 30th and the 26th.
  const LocalZone berlin("CET-1CEST,M3.5.0,M10.5.0/3");
  EXPECT_EQ(ParseHistoryTime("2025-01-15 12:00"), 1736938800000);  // 11:00 UTC
  EXPECT_EQ(ParseHistoryTime("2025-07-15 12:00"), 1752573600000);  // 10:00 UTC
  EXPECT_EQ(FormatHistoryTime(1752573600000), "2025-07-15 12:00:00.000");
  // The spring's missing hour is no time here, and said so; the autumn's repeated hour is taken
  // at its first time (summer time, 00:30 UTC), not one of its two at the library's whim.
  EXPECT_FALSE(ParseHistoryTime("2025-03-30 02:30"));
  EXPECT_TRUE(HistoryTimeSkipped("2025-03-30 02:30"));
  EXPECT_FALSE(HistoryTimeSkipped("2025-03-30 03:30"));
  // An hour that no day has is malformed, not skipped.
  EXPECT_FALSE(HistoryTimeSkipped("2025-03-30 25:30"));
  EXPECT_EQ(ParseHistoryTime("2025-10-26 02:30"), 1761438600000);
  // One hour later on the clock but two in fact, 7200000 ms, because the hour from 02:00 is
  // repeated.
  EXPECT_EQ(ParseHistoryTime("2025-10-26 03:30"), 1761445800000);
}

TEST(HistoryTimeTest, FormatHasMilliseconds) {
  const LocalZone moscow("MSK-3");
  EXPECT_EQ(FormatHistoryTime(kMarchFirstUtc + 7), "2025-03-01 03:00:00.007");
  EXPECT_EQ(FormatHistoryTime(kMarchFirstUtc + 59999), "2025-03-01 03:00:59.999");
  // Before 1970 the seconds must round down: -1 is second -1 plus 999 ms, where plain division
  // would give second 0 and -1 ms.
  EXPECT_EQ(FormatHistoryTime(-1), "1970-01-01 02:59:59.999");
}

class HistoryCsvTest : public HistoryFileFixture {
 protected:
  std::string Csv(const std::optional<HistoryRecordKey>& key, std::int64_t since,
                  std::int64_t until) {
    char* text = nullptr;
    std::size_t size = 0;
    std::FILE* out = ::open_memstream(&text, &size);
    {
      HistoryReader reader(file_);
      WriteHistoryCsv(reader, key, since, until, out);
    }
    // The stream sets text and size for good only when closed, so the string is built after this;
    // the buffer is then ours to free.
    std::fclose(out);
    std::string csv(text, size);
    std::free(text);
    return csv;
  }
  const LocalZone moscow_{"MSK-3"};
};

TEST_F(HistoryCsvTest, ExactLinesWithQuotingWhereNeeded) {
  const auto plain = Naming('O', 3, 5, "Лампа");
  const auto quoted = Naming('M', 2, 7, "Насос \"малый\", подвал");
  const auto lines = Naming('O', 10, 65535, "две\nстроки");
  Change(kMarchFirstUtc + 1, plain, history_schema::kOn);
  Change(kMarchFirstUtc + 2, quoted, history_schema::kError | history_schema::kWarning);
  Change(kMarchFirstUtc + 3, lines, history_schema::kOn | history_schema::kWarning);
  Change(kMarchFirstUtc + 1000, plain, 0);
  // The span starts at +500 ms, yet the rows at +1, +2 and +3 appear: each is its record's state
  // when the span begins.
  EXPECT_EQ(Csv(std::nullopt, kMarchFirstUtc + 500, kMarchFirstUtc + 2000),
            "time,record,code,name,on,error,warning\n"
            "2025-03-01 03:00:00.001,O3,5,Лампа,1,0,0\n"
            "2025-03-01 03:00:00.002,M2,7,\"Насос \"\"малый\"\", подвал\",0,1,1\n"
            "2025-03-01 03:00:00.003,O10,65535,\"две\nстроки\",1,0,1\n"
            "2025-03-01 03:00:01.000,O3,5,Лампа,0,0,0\n");
  EXPECT_EQ(
      Csv(HistoryRecordKey{'O', 3}, HistoryReader::kNoLimitBefore, HistoryReader::kNoLimitAfter),
      "time,record,code,name,on,error,warning\n"
      "2025-03-01 03:00:00.001,O3,5,Лампа,1,0,0\n"
      "2025-03-01 03:00:01.000,O3,5,Лампа,0,0,0\n");
}

TEST_F(HistoryCsvTest, NothingToTellIsTheHeaderAlone) {
  EXPECT_EQ(Csv(std::nullopt, HistoryReader::kNoLimitBefore, HistoryReader::kNoLimitAfter),
            "time,record,code,name,on,error,warning\n");
  const auto plain = Naming('O', 3, 5, "Лампа");
  Change(kMarchFirstUtc, plain, history_schema::kOn);
  // A record without changes gives the header too, though another record has a row.
  EXPECT_EQ(
      Csv(HistoryRecordKey{'O', 4}, HistoryReader::kNoLimitBefore, HistoryReader::kNoLimitAfter),
      "time,record,code,name,on,error,warning\n");
}

}  // namespace
}  // namespace kvortel
