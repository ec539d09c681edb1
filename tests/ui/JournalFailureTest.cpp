#include <gtest/gtest.h>

#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/FileSizeLimit.h"
#include "support/StandardErrorCapture.h"
#include "support/WindowFixture.h"

namespace kvortel {
namespace {

using JournalFailureTest = testing::WindowFixture;

// A journal that stops writing (a full disk) tells the operator once, in the log pane and on
// standard error, without a box; the pane goes on showing every line, and the journal takes
// lines again once there is room.
TEST_F(JournalFailureTest, AFullDiskIsOneLineInThePane) {
  auto window = Open();
  const std::string diskFull = "Journal '" + dir.Path("journal.log") + "': Disk full";
  testing::StandardErrorCapture standardError;
  {
    const testing::FileSizeLimit limit(std::filesystem::file_size(dir.Path("journal.log")) + 10);
    for (int i = 0; i < 50; ++i) window->station().log.AppendLine("line " + std::to_string(i));
    window->FlushLog();  // as the end of the event that logged them does
  }
  const std::string errors = standardError.Take();
  window->station().log.AppendLine("after");

  const std::vector<std::string> pane = PaneLines(*window);
  EXPECT_EQ(std::count(pane.begin(), pane.end(), diskFull), 1);
  const auto report = std::find(pane.begin(), pane.end(), diskFull);
  ASSERT_NE(report, pane.begin());
  EXPECT_EQ(report[-1], "line 49");  // right after the lines the journal could not take
  EXPECT_EQ(std::count_if(pane.begin(), pane.end(),
                          [](const std::string& l) { return l.rfind("line ", 0) == 0; }),
            50);
  EXPECT_EQ(errors, "kvortel: " + diskFull + "\n");
  EXPECT_EQ(ErrorBox(), nullptr);
  const std::vector<std::string> journal = JournalTexts();
  EXPECT_EQ(std::count(journal.begin(), journal.end(), "line 0"), 0);
  ASSERT_FALSE(journal.empty());
  EXPECT_EQ(journal.back(), "after");
}

// Lines are journaled together once the event loop has handled what was at hand and is about to
// wait: no explicit flush is needed for them to reach the file.
TEST_F(JournalFailureTest, LinesReachTheJournalWhenTheEventLoopWaits) {
  auto window = Open();
  const auto timesJournaled = [&] {
    const std::vector<std::string> texts = JournalTexts();
    return std::count(texts.begin(), texts.end(), "gathered");
  };
  window->station().log.AppendLine("gathered");
  EXPECT_EQ(timesJournaled(), 0);
  QEventLoop loop;
  QTimer::singleShot(20, &loop, &QEventLoop::quit);
  loop.exec();
  EXPECT_EQ(timesJournaled(), 1);
}

}  // namespace
}  // namespace kvortel
