#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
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

// A history file that cannot be written is told once, on standard error and in the journal, and
// the line goes on.
TEST_F(HistoryServiceTest, AHistoryThatCannotBeWrittenIsToldOnceAndTheLineGoesOn) {
  const std::string file = dir.Path("Ini.ini") + "/history.sqlite";  // below a file
  std::string ini = dir.Read("Ini.ini");
  ini += "[History]\r\nFile=";
  ini += file;
  ini += "\r\n";
  dir.Write("Ini.ini", ini);
  StartHeadless({"--port", QString::fromStdString(line.SlaveName()), "--baud", "115200"});
  ASSERT_TRUE(WaitForPortOpen());
  const std::string pong = BuildFrame(35, 5, "PONG \xEE\xEA");
  for (int i = 0; i < 3; ++i) {
    line.Write(BuildFrame(35, 5, "ON"));
    line.Write(BuildFrame(35, 5, "PING"));
    EXPECT_EQ(line.Read(pong.size(), 10s), pong);
    std::this_thread::sleep_for(1100ms);  // each in a second's batch of its own
  }
  Signal(SIGTERM);
  ASSERT_TRUE(program.waitForFinished(10000));
  EXPECT_EQ(program.exitCode(), 0);
  std::string told = "History '";
  told += file;
  told +=
      "': cannot open: unable to open database file; the history is not written until this "
      "is fixed";
  EXPECT_EQ(program.readAllStandardError().toStdString(), std::string("kvortel: ") + told + "\n");
  const std::vector<std::string> journal = JournalLines();
  EXPECT_EQ(std::count(journal.begin(), journal.end(), told), 1);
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
