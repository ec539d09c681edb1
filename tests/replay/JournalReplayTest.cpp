#include "replay/JournalReplay.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "core/Error.h"
#include "support/TempDir.h"

namespace kvortel::testing {
namespace {

// An installation in a fresh folder, made the current directory as the program's would be.
class JournalReplayTest : public ::testing::Test {
 protected:
  JournalReplayTest() : previous_(std::filesystem::current_path()) {
    std::filesystem::current_path(dir.Root());
    dir.Write("Ini.ini",
              "[Options]\r\nfile_Module=modules.txt\r\nfile_Object_=objects.txt\r\n"
              "file_Function_=functions.txt\r\nfile_Script=scripts.txt\r\n");
    dir.Write("modules.txt", "1\r\n5~Hall~50~50~\r\n");
    dir.Write("objects.txt", "2\r\n1~1~Boiler~120~120~\r\n2~1~Lamp~50~150~\r\n");
    dir.Write("functions.txt", "0\r\n");
  }
  ~JournalReplayTest() override { std::filesystem::current_path(previous_); }

  std::string Replay(bool trace = false) {
    char* buffer = nullptr;
    std::size_t size = 0;
    std::FILE* out = ::open_memstream(&buffer, &size);
    try {
      ReplayJournal({dir.Path("journal.log"), dir.Path("Ini.ini"), trace}, out);
    } catch (...) {
      std::fclose(out);
      std::free(buffer);
      throw;
    }
    std::fclose(out);
    std::string text(buffer, size);
    std::free(buffer);
    return text;
  }

  TempDir dir;

 private:
  std::filesystem::path previous_;
};

TEST_F(JournalReplayTest, RecordedFramesRunThroughChangedScripts) {
  dir.Write("scripts.txt",
            "3\r\n"
            "event 5:PING#do 5:PONG~\r\n"
            "event 7:A\x01"
            "B#message p3 \xD2\xF0\xE5\x7F~\r\n"
            "event 9:a\\b c#do 9:OK;error_on O1~\r\n"
            "0\r\n");
  dir.Write("journal.log",
            "2026-03-01 12:00:05.300\t# 5 92 4 PING\n"
            "2026-03-01 12:00:05.301\tdo  do  5:OLD\n"  // what the old scripts did
            "2026-03-01 12:00:06.000\t# 7 0 3 A\\x01B\n"
            "2026-03-01 12:00:06.500\t# 5 92 5 PING\n"  // size and text disagree
            "2026-03-01 12:00:07.250\t# 9 1 5 a\\\\b c\n");
  EXPECT_EQ(Replay(),
            "2026-03-01 12:00:05.300\tdo  do  5:PONG\n"
            "2026-03-01 12:00:05.300\t-> # 5 92 4 PONG\n"
            "2026-03-01 12:00:06.000\tmessage  message  p3 \xD2\xF0\xE5\\x7F\n"
            "2026-03-01 12:00:07.250\tdo  do  9:OK\n"
            "2026-03-01 12:00:07.250\t-> # 9 198 2 OK\n"
            "2026-03-01 12:00:07.250\tError ON \xCE\xE1\xFA\xE5\xEA\xF2 1\n");
  // A message is only journaled: no Message.txt, no program started.
  EXPECT_FALSE(std::filesystem::exists(dir.Path("Message.txt")));
}

// The live timer ticks just after each second begins: a second's tick runs before its frames,
// and every second from the journal's first to its last has one.
TEST_F(JournalReplayTest, TimeScriptsRunOncePerVirtualSecond) {
  dir.Write("scripts.txt",
            "1\r\nevent 5:PING#do 5:PONG~\r\n"
            "2\r\ntime 0:0:30#do 9:T~\r\ntime 0:0:0#do 9:Z~\r\n");
  dir.Write("journal.log",
            "2026-03-01 11:59:59.900\tport opened\n"
            "2026-03-01 12:00:30.200\t# 5 92 4 PING\n"
            "2026-03-01 12:01:00.100\tport closed\n");
  EXPECT_EQ(Replay(),
            "2026-03-01 12:00:00.000\tdo  do  9:Z\n"
            "2026-03-01 12:00:00.000\t-> # 9 134 1 Z\n"
            "2026-03-01 12:00:30.000\tdo  do  9:T\n"
            "2026-03-01 12:00:30.000\t-> # 9 128 1 T\n"
            "2026-03-01 12:00:30.200\tdo  do  5:PONG\n"
            "2026-03-01 12:00:30.200\t-> # 5 92 4 PONG\n"
            "2026-03-01 12:01:00.000\tdo  do  9:Z\n"
            "2026-03-01 12:01:00.000\t-> # 9 134 1 Z\n");
}

// Each running line is named by its line in the script file, blank lines and all.
TEST_F(JournalReplayTest, TraceNamesTheScriptFileLine) {
  dir.Write("scripts.txt",
            "\r\n2\r\nevent 5:PING#do 5:PONG~\r\nevent 5:PING#error_on O2~\r\n"
            "\r\n1\r\ntime 0:0:1#reply~\r\n");
  dir.Write("journal.log",
            "2026-03-01 12:00:00.500\t# 5 92 4 PING\n"
            "2026-03-01 12:00:01.000\tend\n");
  EXPECT_EQ(Replay(true),
            "2026-03-01 12:00:00.500\t[scripts.txt:3]\n"
            "2026-03-01 12:00:00.500\tdo  do  5:PONG\n"
            "2026-03-01 12:00:00.500\t-> # 5 92 4 PONG\n"
            "2026-03-01 12:00:00.500\t[scripts.txt:4]\n"
            "2026-03-01 12:00:00.500\tError ON \xCE\xE1\xFA\xE5\xEA\xF2 2\n"
            "2026-03-01 12:00:01.000\t[scripts.txt:7]\n"
            "2026-03-01 12:00:01.000\treply  reply\n");
}

// Nothing from the machine's clock or an earlier run reaches the output.
TEST_F(JournalReplayTest, SameJournalGivesSameBytes) {
  dir.Write("scripts.txt",
            "1\r\nevent 5:PING#do 5:PONG;on_on O2~\r\n1\r\ntime 0:0:2#warning_on M1~\r\n");
  dir.Write("journal.log",
            "2026-03-01 12:00:00.500\t# 5 92 4 PING\n"
            "2026-03-01 12:00:03.000\t# 5 92 4 PING\n");
  const std::string first = Replay();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(Replay(), first);
}

TEST_F(JournalReplayTest, DamagedJournalRaisesWithItsLineNumber) {
  dir.Write("scripts.txt", "0\r\n0\r\n");
  const struct {
    const char* line;
    const char* error;
  } cases[] = {
      {"2026-03-01 12:00:0x.000\tX", "line 2: no valid time stamp"},
      {"2026-02-30 12:00:01.000\tX", "line 2: no valid time stamp"},
      {"2026-03-01 12:00:01.000 X", "line 2: no valid time stamp"},
      {"2026-03-01 12:00:01.000\t# 5 0 1 \\q", "line 2: invalid escape"},
  };
  for (const auto& c : cases) {
    dir.Write("journal.log", std::string("2026-03-01 12:00:00.000\tok\n") + c.line + "\n");
    try {
      Replay();
      ADD_FAILURE() << c.line;
    } catch (const Error& error) {
      EXPECT_EQ(error.what(), "Journal '" + dir.Path("journal.log") + "' " + c.error) << c.line;
    }
  }
}

TEST_F(JournalReplayTest, UnreadableInputRaises) {
  dir.Write("scripts.txt", "0\r\n0\r\n");
  EXPECT_THROW(Replay(), Error);  // no journal
  dir.Write("journal.log", "2026-03-01 12:00:00.000\tok\n");
  std::filesystem::remove(dir.Path("scripts.txt"));
  EXPECT_THROW(Replay(), Error);
}

}  // namespace
}  // namespace kvortel::testing
