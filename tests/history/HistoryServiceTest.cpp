#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <string>
#include <vector>

#include "e2e/ProgramFixture.h"
#include "history/HistoryRows.h"
#include "link/FrameSender.h"

namespace kvortel {
namespace {

using namespace std::chrono_literals;
using testing::Rows;

// The real service over a pseudo-terminal: a frame switches an object on, and its history file,
// beside the journal by default, has the change under the object's name.
class HistoryServiceTest : public testing::ProgramFixture {};

TEST_F(HistoryServiceTest, AFrameThatSwitchesAnObjectOnIsInTheFile) {
  StartHeadless({"--port", QString::fromStdString(line.SlaveName()), "--baud", "115200"});
  ASSERT_TRUE(WaitForPortOpen());
  line.Write(BuildFrame(35, 5, "ON"));
  line.Write(BuildFrame(35, 5, "PING"));
  const std::string pong = BuildFrame(35, 5, "PONG \xEE\xEA");
  EXPECT_EQ(line.Read(pong.size(), 10s), pong);
  Signal(SIGTERM);
  ASSERT_TRUE(program.waitForFinished(10000));
  EXPECT_EQ(program.exitCode(), 0);
  EXPECT_EQ(program.readAllStandardError().toStdString(), "");

  const std::string file = dir.Path("history.sqlite");
  EXPECT_EQ(Rows(file,
                 "SELECT r.kind || r.position || ' ' || r.code || ' ' || r.name || ' ' || "
                 "c.flags FROM changes c JOIN records r ON r.id = c.record"),
            std::vector<std::string>{"O2 2 Lamp 1"});
  EXPECT_EQ(Rows(file, "SELECT what FROM events ORDER BY rowid"),
            (std::vector<std::string>{"start", "end"}));
  EXPECT_EQ(Rows(file, "SELECT sum(frames_in) || ' ' || sum(frames_out) FROM minutes"),
            std::vector<std::string>{"2 1"});
}

// The window closing (here by --quit-after) writes the end and the last second's batch.
TEST_F(HistoryServiceTest, TheWindowProgramsEndAndLastBatchReachTheFile) {
  Start({"--port", QString::fromStdString(line.SlaveName()), "--baud", "115200", "--quit-after",
         "2"});
  ASSERT_TRUE(WaitForPortOpen());
  line.Write(BuildFrame(35, 5, "ON"));
  ASSERT_TRUE(program.waitForFinished(30000));
  EXPECT_EQ(program.exitCode(), 0);
  const std::string file = dir.Path("history.sqlite");
  EXPECT_EQ(Rows(file,
                 "SELECT r.kind || r.position || ' ' || r.name || ' ' || c.flags "
                 "FROM changes c JOIN records r ON r.id = c.record"),
            std::vector<std::string>{"O2 Lamp 1"});
  EXPECT_EQ(Rows(file, "SELECT what FROM events ORDER BY rowid"),
            (std::vector<std::string>{"start", "end"}));
}

}  // namespace
}  // namespace kvortel
