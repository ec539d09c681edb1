#include "history/HistoryWriter.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "history/HistoryRows.h"
#include "support/ChildProcess.h"
#include "support/TempDir.h"

namespace kvortel {
namespace {

using testing::Batch;
using testing::Change;
using testing::Rows;

constexpr std::int64_t kDay = 24LL * 60 * 60 * 1000;

// The writer's reports, taken on its thread.
class Reports {
 public:
  HistoryWriter::Report Sink() {
    return [this](const std::string& text) {
      std::lock_guard lock(mutex_);
      texts_.push_back(text);
    };
  }
  std::vector<std::string> Texts() const {
    std::lock_guard lock(mutex_);
    return texts_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> texts_;
};

HistoryBatch Events(std::int64_t timeMs, int count) {
  HistoryBatch batch;
  for (int i = 0; i < count; ++i) batch.events.push_back({timeMs, "line lost", std::to_string(i)});
  return batch;
}

class HistoryWriterTest : public ::testing::Test {
 protected:
  HistoryWriter::Clock TestClock() {
    return [this] { return now.load(); };
  }

  testing::TempDir dir;
  const std::string file = dir.Path("history.sqlite");
  std::atomic<std::int64_t> now{100 * kDay};
  Reports reports;
};

// Removal at the start and then once a day by the clock the test moves; a row that comes in too
// old between two removals stays until the next.
TEST_F(HistoryWriterTest, RemovesOldRowsAtTheStartAndOnceADay) {
  HistoryWriter writer(file, 2, reports.Sink(), TestClock());
  writer.Add(Batch({}, {{now - 3 * kDay, "start", "too old already"}, {now, "start", "kept"}}));
  writer.Flush();
  EXPECT_EQ(Rows(file, "SELECT detail FROM events"), std::vector<std::string>{"kept"});

  now += kDay / 2;
  writer.Add(Batch({}, {{now - 3 * kDay, "line lost", "between removals"}}));
  writer.Flush();
  EXPECT_EQ(Rows(file, "SELECT detail FROM events ORDER BY rowid"),
            (std::vector<std::string>{"kept", "between removals"}));

  now += kDay;
  writer.Add(Batch({}, {{now, "line reopened", "a day later"}}));
  writer.Flush();
  EXPECT_EQ(Rows(file, "SELECT detail FROM events ORDER BY rowid"),
            (std::vector<std::string>{"kept", "a day later"}));

  now += 2 * kDay;
  writer.Add(Batch({}, {{now, "end", ""}}));
  writer.Flush();
  EXPECT_EQ(Rows(file, "SELECT detail FROM events ORDER BY rowid"),
            (std::vector<std::string>{"a day later", ""}));
  EXPECT_TRUE(reports.Texts().empty());
}

// The wall clock stepped 200 days ahead (a year typed wrong, a bad fix) deletes nothing: the step
// is told once and kept as an event, and a removal that would take most of the changes at once
// waits for a day of a steady clock; after that day (the clock was right after all) it goes.
// Before, the whole history went within a second, silently.
TEST_F(HistoryWriterTest, AClockSteppedAheadRemovesNothingUntilItHasBeenSteadyADay) {
  std::atomic<std::int64_t> steady{0};
  auto writer = std::make_unique<HistoryWriter>(file, 90, reports.Sink(), TestClock(),
                                                [&] { return steady.load(); });
  HistoryBatch real;
  for (int day = 10; day > 0; --day) {
    real.changes.push_back({now - day * kDay, {'O', 1, 1, "Lamp"}, day % 2 == 0 ? 1 : 0});
  }
  writer->Add(real);
  writer->Flush();
  ASSERT_EQ(testing::Count(file, "changes"), 10);

  now += 200 * kDay + 1000;
  steady += 1000;
  writer->Add(Events(now, 1));
  writer->Flush();
  EXPECT_EQ(reports.Texts(),
            std::vector<std::string>{"History '" + file + "': the clock stepped by +17280000 s"});
  EXPECT_EQ(Rows(file, "SELECT what || ' ' || detail FROM events WHERE what = 'clock step'"),
            std::vector<std::string>{"clock step +17280000 s"});

  // Started again with the clock so: the removal at the start would take everything, and waits.
  writer = std::make_unique<HistoryWriter>(file, 90, reports.Sink(), TestClock(),
                                           [&] { return steady.load(); });
  writer->Add(Events(now, 1));
  writer->Flush();
  EXPECT_EQ(testing::Count(file, "changes"), 10);
  ASSERT_EQ(reports.Texts().size(), 2U);
  EXPECT_EQ(reports.Texts()[1], "History '" + file +
                                    "': removing 10 of its 10 changes at once is put off until "
                                    "the clock has been steady for a day");

  // A day later by both clocks, the time was right after all: the removal goes.
  now += kDay;
  steady += kDay;
  writer->Add(Events(now, 1));
  writer->Flush();
  EXPECT_EQ(testing::Count(file, "changes"), 0);
  EXPECT_EQ(reports.Texts().size(), 2U);
}

TEST_F(HistoryWriterTest, StopWritesWhatWaits) {
  {
    HistoryWriter writer(file, 90, reports.Sink(), TestClock());
    for (int i = 0; i < 10; ++i) writer.Add(Events(now + i, 100));
  }
  EXPECT_EQ(testing::Count(file, "events"), 1000);
}

// Another program holds the file's write lock: one report, the batches meanwhile lost and
// counted, and one report when the lock is let go.
TEST_F(HistoryWriterTest, ABusyFileIsReportedOnceAndTheLossCountedWhenItWritesAgain) {
  HistoryWriter writer(file, 90, reports.Sink(), TestClock());
  writer.Add(Events(now, 1));
  writer.Flush();
  {
    SqliteDatabase other(file, SqliteDatabase::Mode::kReadWriteCreate);
    other.Exec("BEGIN IMMEDIATE");
    for (int i = 0; i < 3; ++i) {
      writer.Add(Events(now, 10));
      writer.Flush();
    }
    other.Exec("ROLLBACK");
  }
  for (int i = 0; i < HistoryWriter::kWrittenToRecover; ++i) {
    EXPECT_EQ(reports.Texts().size(), 1U);
    writer.Add(Events(now, 5));
    writer.Flush();
  }
  const std::vector<std::string> texts = reports.Texts();
  ASSERT_EQ(texts.size(), 2U);
  EXPECT_NE(texts[0].find(file), std::string::npos) << texts[0];
  EXPECT_NE(texts[0].find("database is locked"), std::string::npos) << texts[0];
  EXPECT_EQ(texts[1],
            std::string("History '") + file + "': written again; entries lost meanwhile: 30");
  EXPECT_EQ(testing::Count(file, "events"), 16);
}

// More batches than may wait, while the writer is held up by a lock: the rest is dropped and
// counted, never waited for.
TEST_F(HistoryWriterTest, BeyondSixteenWaitingBatchesOnesAreDropped) {
  HistoryWriter writer(file, 90, reports.Sink(), TestClock());
  writer.Add(Events(now, 1));
  writer.Flush();
  SqliteDatabase other(file, SqliteDatabase::Mode::kReadWriteCreate);
  other.Exec("BEGIN IMMEDIATE");
  for (int i = 0; i < 40; ++i) writer.Add(Events(now, 2));
  other.Exec("ROLLBACK");
  writer.Flush();
  EXPECT_GE(writer.Dropped(), 40U - HistoryWriter::kQueueLimit - 1);
  for (int i = 0; i < HistoryWriter::kWrittenToRecover; ++i) writer.Add(Events(now, 1));
  writer.Flush();
  const std::int64_t written = testing::Count(file, "events");
  EXPECT_EQ(written + 2 * static_cast<std::int64_t>(writer.Dropped()),
            1 + 80 + HistoryWriter::kWrittenToRecover);
  EXPECT_EQ(
      reports.Texts(),
      (std::vector<std::string>{
          std::string("History '") + file + "': the writing falls behind, entries are dropped",
          std::string("History '") + file + "': written again; entries lost meanwhile: " +
              std::to_string(2 * writer.Dropped())}));
}

// The last batch of a clean stop waits for room while the queue is full, instead of being dropped
// with the others: a clean stop's `end` is always written.
TEST_F(HistoryWriterTest, TheLastBatchWaitsForRoom) {
  HistoryWriter writer(file, 90, reports.Sink(), TestClock());
  writer.Add(Events(now, 1));
  writer.Flush();
  SqliteDatabase other(file, SqliteDatabase::Mode::kReadWriteCreate);
  other.Exec("BEGIN IMMEDIATE");
  for (std::size_t i = 0; i <= HistoryWriter::kQueueLimit + 1; ++i) writer.Add(Events(now, 1));
  // The writer waits for the lock a second a batch: once one more is dropped, the queue is full.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  for (const auto dropped = writer.Dropped(); writer.Dropped() == dropped;) {
    writer.Add(Events(now, 1));
  }
  HistoryBatch last;
  last.events.push_back({now, "end", ""});
  std::thread stopping([&] { writer.AddLast(std::move(last)); });
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  other.Exec("ROLLBACK");
  stopping.join();
  writer.Stop();
  EXPECT_EQ(testing::Rows(file, "SELECT what FROM events ORDER BY rowid DESC LIMIT 1"),
            std::vector<std::string>{"end"});
}

// A file the program may not write: told once, however many batches come.
TEST_F(HistoryWriterTest, AReadOnlyFileIsReportedOnce) {
  { HistoryWriter(file, 90, nullptr, TestClock()).Add(Events(now, 1)); }
  ASSERT_EQ(::chmod(dir.Root().c_str(), 0777), 0);
  ASSERT_EQ(::chmod(file.c_str(), 0444), 0);
  const std::string told = testing::RunInChild(
      [&] {
        Reports childReports;
        HistoryWriter writer(file, 90, childReports.Sink(), TestClock());
        for (int i = 0; i < 5; ++i) {
          writer.Add(Events(now, 1));
          writer.Flush();
        }
        writer.Stop();
        std::string texts;
        for (const std::string& text : childReports.Texts()) texts += text + "\n";
        return texts;
      },
      true);
  // One line: the first statement that tried to write, whichever it was.
  EXPECT_EQ(told.find(std::string("History '") + file + "': "), 0U) << told;
  EXPECT_NE(told.find(": attempt to write a readonly database; the history is not written until "
                      "this is fixed\n"),
            std::string::npos)
      << told;
  EXPECT_EQ(told.find('\n'), told.size() - 1) << told;
  EXPECT_EQ(testing::Count(file, "events"), 1);
}

// A file read-only at the start is taken up again once it may be written: the connection is opened
// afresh, since one opened read-only stays so. Before, it never recovered until a restart.
TEST_F(HistoryWriterTest, AFileReadOnlyAtTheStartIsWrittenOnceItMayBe) {
  ASSERT_EQ(::chmod(dir.Root().c_str(), 0777), 0);
  const std::string told = testing::RunInChild(
      [&] {
        { HistoryWriter(file, 90, nullptr, TestClock()).Add(Events(now, 1)); }
        ::chmod(file.c_str(), 0444);
        Reports childReports;
        HistoryWriter writer(file, 90, childReports.Sink(), TestClock());
        writer.Add(Events(now, 1));
        writer.Flush();
        ::chmod(file.c_str(), 0644);
        for (int i = 0; i < HistoryWriter::kWrittenToRecover; ++i) {
          writer.Add(Events(now, 1));
          writer.Flush();
        }
        writer.Stop();
        std::string texts;
        for (const std::string& text : childReports.Texts()) texts += text + "\n";
        return texts;
      },
      true);
  EXPECT_NE(told.find("attempt to write a readonly database"), std::string::npos) << told;
  EXPECT_NE(told.find("': written again; entries lost meanwhile: 1\n"), std::string::npos) << told;
  EXPECT_EQ(testing::Count(file, "events"), 1 + HistoryWriter::kWrittenToRecover);
}

}  // namespace
}  // namespace kvortel
