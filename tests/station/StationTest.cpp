#include "station/Station.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "core/Cp1251.h"
#include "core/Version.h"
#include "link/FrameSender.h"
#include "support/EventLoopWait.h"
#include "support/PseudoTerminal.h"
#include "support/TempDir.h"

namespace kvortel {
namespace {

using namespace std::chrono_literals;
using testing::PseudoTerminal;
using testing::SpinUntil;

// Every event as one line, in the order the station told them.
class RecordingObserver final : public StationObserver {
 public:
  void FrameReceived(const TCMD& frame) override {
    events.push_back("in " + std::to_string(frame.Address) + " " +
                     frame.Text.substr(0, frame.Size));
  }
  void FrameSent(std::uint8_t address, std::string_view text) override {
    events.push_back("out " + std::to_string(address) + " " + std::string(text));
  }
  void LogLine(const std::string& line) override { events.push_back("log " + line); }
  void ModuleChanged(std::uint16_t i) override { events.push_back("module " + std::to_string(i)); }
  void ObjectChanged(std::uint16_t i) override { events.push_back("object " + std::to_string(i)); }
  void CaptionChanged(const std::string& text) override { events.push_back("caption " + text); }
  void SecondPassed() override { events.push_back("second"); }
  void LineLost(const std::string& message) override { events.push_back("lost " + message); }
  void Reloaded() override { events.push_back("reloaded"); }

  std::vector<std::string> events;
};

// A station over a small installation in a temporary current directory, journaling there.
class StationTest : public ::testing::Test {
 protected:
  StationTest() {
    dir.Write("modules.txt", "1\r\n1~Hall~60~60~\r\n");
    dir.Write("objects.txt", "1\r\n7~1~Lamp~60~200~\r\n");
    dir.Write("functions.txt", "0\r\n");
    dir.Write("scripts.txt",
              "1\r\nevent 5:PING#do 5:PONG;on_on O1~answers\r\n"
              "1\r\n!never#warning_on M1~every second\r\n");
    dir.Write("Ini.ini", "[Options]\r\nfile_Module=" + dir.Path("modules.txt") +
                             "\r\nfile_Object_=" + dir.Path("objects.txt") +
                             "\r\nfile_Function_=" + dir.Path("functions.txt") +
                             "\r\nfile_Script=" + dir.Path("scripts.txt") + "\r\n");
    station.AddObserver(observer);
    station.SetErrorHandler([this](const std::string& text) { errors.push_back(text); });
    station.OpenJournal();
    station.Start({});
  }
  ~StationTest() override { station.RemoveObserver(observer); }

  testing::TempDir dir;
  Station station{dir.Path("Ini.ini"), dir.Path("journal.log")};
  RecordingObserver observer;
  std::vector<std::string> errors;
  const std::string lampOn = "log " + Cp1251("On ON Объект 1");
};

TEST_F(StationTest, AFrameIsToldBeforeItsScriptsAndTheirWork) {
  PseudoTerminal line;
  station.OpenLineAtStart(line.SlaveName(), 12);
  line.Write(BuildFrame(35, 5, "PING"));
  ASSERT_TRUE(SpinUntil([&] { return observer.events.size() >= 6; }));
  const std::string reply = BuildFrame(35, 5, "PONG");
  EXPECT_EQ(line.Read(reply.size(), 5s), reply);
  const std::string frameLine =
      "# 5 " + std::to_string(static_cast<unsigned char>(BuildFrame(35, 5, "PING")[2])) + " 4 PING";
  EXPECT_EQ(observer.events,
            (std::vector<std::string>{"log " + frameLine, "in 5 PING", "log do  do  5:PONG",
                                      "out 5 PONG", "object 1", lampOn}));
  station.log.Flush();
  EXPECT_NE(dir.Read("journal.log").find(frameLine), std::string::npos);

  line.CloseMaster();  // the line lost is told once, with the operator's text
  ASSERT_TRUE(SpinUntil([&] { return observer.events.back().rfind("lost ", 0) == 0; }));
}

// The journal marks where the program started, once a run: a replay restarts its clock there. A
// journal reopened after a rotation goes on without a second mark.
TEST_F(StationTest, TheJournalMarksTheStartOnce) {
  station.journal.Reopen();
  station.OpenJournal();
  station.log.AppendLine("after");
  station.log.Flush();
  std::vector<std::string> texts;  // each line without its time stamp
  const std::string journal = dir.Read("journal.log");
  for (std::size_t at = 0; at < journal.size(); at = journal.find('\n', at) + 1)
    texts.push_back(journal.substr(at + 24, journal.find('\n', at) - at - 24));
  EXPECT_EQ(texts, (std::vector<std::string>{std::string("Kvortel ") + kProgramVersion + " started",
                                             "after"}));
}

// The line runs on through a reload: a frame cut in two by one arrives once, and the start
// bytes in its second half are text, not the starts of frames.
TEST_F(StationTest, AReloadBetweenTheHalvesOfAFrameLosesAndInventsNothing) {
  PseudoTerminal line;
  station.OpenLineAtStart(line.SlaveName(), 12);
  const auto received = [this] {
    std::vector<std::string> frames;
    for (const std::string& event : observer.events) {
      if (event.rfind("in ", 0) == 0) frames.push_back(event);
    }
    return frames;
  };
  std::vector<std::string> sent;
  for (int i = 0; i < 150; ++i) {
    // Start bytes as address, checksum, size (35 bytes) and all through the text.
    const std::string text = "#" + std::to_string(i) + "#" + std::string(i % 40, '#');
    const auto address = static_cast<std::uint8_t>(i % 2 == 0 ? 35 : 7);
    const std::string frame = BuildFrame(35, address, text);
    const std::size_t cut = 1 + static_cast<std::size_t>(i) % (frame.size() - 1);
    line.Write(frame.substr(0, cut));
    ASSERT_TRUE(SpinUntil([&] { return station.receiver.FramePos() == cut + 1; }))
        << "frame " << i << " not begun where the first half leaves it; received "
        << ::testing::PrintToString(received()) << ", sent " << ::testing::PrintToString(sent);
    station.Reload();
    line.Write(frame.substr(cut));
    sent.push_back("in " + std::to_string(address) + " " + text);
  }
  line.Write(BuildFrame(35, 9, "END"));
  sent.emplace_back("in 9 END");
  ASSERT_TRUE(SpinUntil([&] { return !received().empty() && received().back() == "in 9 END"; }));
  EXPECT_EQ(received(), sent);
  EXPECT_TRUE(errors.empty());
}

TEST_F(StationTest, ASecondRunsTheTimeScriptsThenPassesUnlessTheyFail) {
  observer.events.clear();
  station.Tick();
  EXPECT_EQ(observer.events, (std::vector<std::string>{
                                 "module 1", "log " + Cp1251("Wanring ON Модуль 1"), "second"}));

  observer.events.clear();
  dir.Write("scripts.txt", "0\r\n1\r\ntime x:0:0#reply~fails\r\n");
  station.Reload();
  EXPECT_EQ(observer.events, std::vector<std::string>{"reloaded"});
  observer.events.clear();
  station.Tick();
  EXPECT_TRUE(observer.events.empty());  // no second passed
  EXPECT_EQ(errors, std::vector<std::string>{"'x' is not a valid integer value"});
}

// The front ends hear of a reload whenever it replaced tables, also when a later file failed
// (the modules before it are new and must be shown); a reload that replaced nothing is not told.
TEST_F(StationTest, AFailedReloadIsToldWhenItReplacedTables) {
  const struct {
    std::string file;
    std::string bytes;
    bool told;
  } cases[] = {
      {"modules.txt", "2\r\n1~Attic~60~60~\r\n2~Cellar~x~60~\r\n", false},
      {"objects.txt", "1\r\n7~1~Lamp~x~200~\r\n", true},
      {"scripts.txt", "1\r\nevent 5:PING#do 5:PONG~\r\nmany\r\n", true},
  };
  const std::string modules = dir.Read("modules.txt");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string kept = dir.Read(c.file);
    dir.Write("modules.txt", "1\r\n1~Attic~60~60~\r\n");
    dir.Write(c.file, c.bytes);
    observer.events.clear();
    EXPECT_NE(testing::ErrorOf([this] { station.Reload(); }).find(dir.Path(c.file) + "' line "),
              std::string::npos);
    EXPECT_EQ(observer.events, std::vector<std::string>(c.told ? 1 : 0, "reloaded"));
    EXPECT_EQ(station.plan.Modules[1].Name, c.told ? "Attic" : "Hall");
    dir.Write(c.file, kept);
    dir.Write("modules.txt", modules);
    station.Reload();
  }
}

TEST_F(StationTest, CommandsGoTheWayTheWindowsGo) {
  PseudoTerminal line;
  station.OpenLineAtStart(line.SlaveName(), 12);
  observer.events.clear();
  station.SendFrame(9, "STATUS");
  EXPECT_EQ(line.Read(10, 5s), BuildFrame(35, 9, "STATUS"));
  station.RunActionList("on_on O1");
  EXPECT_EQ(observer.events, (std::vector<std::string>{"out 9 STATUS", "object 1", lampOn}));

  dir.Write("modules.txt", "2\r\n1~Hall~60~60~\r\n2~Attic~90~90~\r\n");
  station.Reload();
  EXPECT_EQ(station.plan.ModuleCount, 2);
  EXPECT_EQ(station.plan.Modules[2].Name, "Attic");
}

}  // namespace
}  // namespace kvortel
