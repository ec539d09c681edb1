#include <gtest/gtest.h>
#include <signal.h>

#include <QProcess>
#include <chrono>
#include <random>
#include <string>
#include <thread>

#include "history/HistoryRows.h"
#include "support/TempDir.h"

namespace kvortel {
namespace {

using namespace std::chrono_literals;

// The writer killed at any moment, 20 times: each time the file opens, is sound, and holds the
// batches written before as a whole, numbered without a gap; at most the batch under way is
// missing. Each batch is 50 events.
TEST(HistoryKillTest, AKilledWriterLeavesASoundFileMissingAtMostTheLastBatch) {
  testing::TempDir dir;
  const std::string file = dir.Path("history.sqlite");
  std::mt19937 random(27);
  std::uniform_int_distribution<int> moment(0, 400);
  std::int64_t before = 0;  // events written by the rounds before
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(std::string("round ") + std::to_string(round));
    QProcess child;
    child.setProcessChannelMode(QProcess::SeparateChannels);
    child.start(KVORTEL_HISTORY_WRITER_CHILD, {QString::fromStdString(file)});
    ASSERT_TRUE(child.waitForStarted(10000));
    std::this_thread::sleep_for(std::chrono::milliseconds(moment(random)));
    ::kill(static_cast<pid_t>(child.processId()), SIGKILL);
    ASSERT_TRUE(child.waitForFinished(10000));
    ASSERT_EQ(child.exitStatus(), QProcess::CrashExit);
    // The last batch it told of as written.
    const QList<QByteArray> told = child.readAllStandardOutput().split('\n');
    long long lastWritten = -1;
    for (const QByteArray& line : told) {
      if (!line.isEmpty()) lastWritten = line.toLongLong();
    }
    const std::string errors = child.readAllStandardError().toStdString();
    EXPECT_TRUE(errors.empty()) << errors;

    EXPECT_EQ(testing::Rows(file, "PRAGMA integrity_check"), std::vector<std::string>{"ok"});
    const std::int64_t events = testing::Count(file, "events");
    EXPECT_EQ(events % 50, 0);
    EXPECT_EQ(
        testing::Rows(file,
                      "SELECT count(DISTINCT detail) || ' ' || "
                      "ifnull(min(CAST(detail AS INTEGER)), 0) || ' ' || "
                      "ifnull(max(CAST(detail AS INTEGER)), -1) FROM events"),
        std::vector<std::string>{std::to_string(events) + " 0 " + std::to_string(events - 1)});
    EXPECT_GE(events, before);
    if (lastWritten >= 0) {
      EXPECT_GE(events / 50, lastWritten + 1);
      EXPECT_LE(events / 50, lastWritten + 2);
    } else {
      EXPECT_LE(events, before + 50);
    }
    before = events;
  }
}

}  // namespace
}  // namespace kvortel
