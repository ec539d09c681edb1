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

// An in-memory FILE for what the replay writes.
class MemoryFile {
  char* buffer_ = nullptr;  // before `file`, which sets it
  std::size_t size_ = 0;

 public:
  MemoryFile() : file(::open_memstream(&buffer_, &size_)) {}
  MemoryFile(const MemoryFile&) = delete;
  MemoryFile& operator=(const MemoryFile&) = delete;
  ~MemoryFile() {
    std::fclose(file);
    std::free(buffer_);
  }
  std::string Text() {
    std::fflush(file);
    return std::string(buffer_, size_);
  }

  std::FILE* file;
};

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

  // The output; what went to standard error is left in `warnings`.
  std::string Replay(bool trace = false) {
    MemoryFile out, errors;
    try {
      ReplayJournal({dir.Path("journal.log"), dir.Path("Ini.ini"), trace, errors.file}, out.file);
    } catch (...) {
      warnings = errors.Text();
      throw;
    }
    warnings = errors.Text();
    return out.Text();
  }

  std::string Place(int line) const { return dir.Path("journal.log") + ":" + std::to_string(line); }

  TempDir dir;
  std::string warnings;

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

// Each running line is named by its line in the script file, blank lines and all, also when its
// condition list raises.
TEST_F(JournalReplayTest, TraceNamesTheScriptFileLine) {
  dir.Write("scripts.txt",
            "\r\n2\r\nevent 5:PING#do 5:PONG~\r\nevent 5:PING#error_on O2~\r\n"
            "\r\n2\r\ntime 0:0:1#reply~\r\ntime 0:0:x#reply~\r\n");
  dir.Write("journal.log",
            "2026-03-01 12:00:00.500\t# 5 92 4 PING\n"
            "2026-03-01 12:00:01.000\tend\n");
  EXPECT_EQ(Replay(true),
            "2026-03-01 12:00:00.000\t[scripts.txt:8]\n"
            "2026-03-01 12:00:00.000\t'x' is not a valid integer value\n"
            "2026-03-01 12:00:00.500\t[scripts.txt:3]\n"
            "2026-03-01 12:00:00.500\tdo  do  5:PONG\n"
            "2026-03-01 12:00:00.500\t-> # 5 92 4 PONG\n"
            "2026-03-01 12:00:00.500\t[scripts.txt:4]\n"
            "2026-03-01 12:00:00.500\tError ON \xCE\xE1\xFA\xE5\xEA\xF2 2\n"
            "2026-03-01 12:00:01.000\t[scripts.txt:7]\n"
            "2026-03-01 12:00:01.000\treply  reply\n"
            "2026-03-01 12:00:01.000\t[scripts.txt:8]\n"
            "2026-03-01 12:00:01.000\t'x' is not a valid integer value\n");
}

// The journal's times are local without a zone. The autumn hour repeated is ticked again, as the
// live timer did; the spring hour skipped is a gap of over an hour.
TEST_F(JournalReplayTest, DaylightSavingChanges) {
  dir.Write("scripts.txt", "0\r\n1\r\n!time 0:0:99#reply~\r\n");  // every second
  const struct {
    const char* journal;
    const char* output;
    std::string warnings;
  } cases[] = {
      {"2026-10-25 02:59:59.500\ta\n"
       "2026-10-25 02:00:00.500\ta\n"
       "2026-10-25 02:00:01.500\ta\n",
       "2026-10-25 02:59:59.000\treply  reply\n"
       "2026-10-25 02:00:00.000\treply  reply\n"
       "2026-10-25 02:00:01.000\treply  reply\n",
       ""},
      {"2026-03-29 01:59:59.500\ta\n"
       "2026-03-29 03:00:00.500\ta\n",
       "2026-03-29 01:59:59.000\treply  reply\n"
       "2026-03-29 03:00:00.000\treply  reply\n",
       Place(2) + ": warning: gap of 3601 s without a start line: not filled with ticks\n"},
  };
  for (const auto& c : cases) {
    dir.Write("journal.log", c.journal);
    EXPECT_EQ(Replay(), c.output);
    EXPECT_EQ(warnings, c.warnings);
  }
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

// A damaged line ends the replay with its place; 2000 is a leap year, 2100 is not.
TEST_F(JournalReplayTest, DamagedJournalRaisesWithItsPlace) {
  dir.Write("scripts.txt", "0\r\n0\r\n");
  const struct {
    const char* line;
    const char* error;
  } cases[] = {
      {"2000-02-29 12:00:0x.000\tX", "no valid time stamp"},
      {"2026-02-30 12:00:01.000\tX", "no valid time stamp"},
      {"2100-02-29 12:00:01.000\tX", "no valid time stamp"},
      {"2000-02-29 12:00:01.000 X", "no valid time stamp"},
      {"2000-02-29 12:00:01.000\t# 5 0 1 \\q", "invalid escape"},
  };
  for (const auto& c : cases) {
    dir.Write("journal.log", std::string("2000-02-29 12:00:00.000\tok\n") + c.line + "\n");
    try {
      Replay();
      ADD_FAILURE() << c.line;
    } catch (const Error& error) {
      EXPECT_EQ(error.what(), Place(2) + ": error: " + c.error) << c.line;
    }
  }
}

// The message says which file and, for a data file, which line.
TEST_F(JournalReplayTest, UnreadableInputRaisesWithItsPlace) {
  const struct {
    const char* journal;  // nullptr: none
    const char* objects;  // nullptr: none
    std::string error;
  } cases[] = {
      {nullptr, "0\r\n", dir.Path("journal.log") + ": error: File not found"},
      {"", nullptr,
       "objects.txt: error: File not found (looked for in " +
           std::filesystem::current_path().string() +
           "; data files are found from the current folder)"},
      {"", "2\r\n1~1~Boiler~120~120~\r\n2~1~Lamp~x~150~\r\n",
       "objects.txt:3: error: 'x' is not a valid integer value"},
  };
  dir.Write("scripts.txt", "0\r\n0\r\n");
  for (const auto& c : cases) {
    std::filesystem::remove(dir.Path("journal.log"));
    if (c.journal) dir.Write("journal.log", c.journal);
    std::filesystem::remove(dir.Path("objects.txt"));
    if (c.objects) dir.Write("objects.txt", c.objects);
    try {
      Replay();
      ADD_FAILURE() << c.error;
    } catch (const Error& error) {
      EXPECT_EQ(error.what(), c.error);
    }
  }
}

// Copied through Windows, cut short by a power loss: the lines that are whole are replayed.
TEST_F(JournalReplayTest, CrLfLinesAndAnUnfinishedLastLine) {
  dir.Write("scripts.txt", "1\r\nevent 5:PING#do 5:PONG~\r\n0\r\n");
  dir.Write("journal.log",
            "2026-03-01 12:00:00.500\t# 5 92 4 PING\r\n"
            "\r\n"
            "2026-03-01 12:00:01.500\t# 5 92 4 PING\r\n"
            "2026-03-01 12:00:02.500\t# 5 92 4 PI");
  EXPECT_EQ(Replay(),
            "2026-03-01 12:00:00.500\tdo  do  5:PONG\n"
            "2026-03-01 12:00:00.500\t-> # 5 92 4 PONG\n"
            "2026-03-01 12:00:01.500\tdo  do  5:PONG\n"
            "2026-03-01 12:00:01.500\t-> # 5 92 4 PONG\n");
  EXPECT_EQ(warnings, Place(4) + ": warning: unfinished last line skipped\n");
}

// Live, a frame read in the first milliseconds of a second may run before that second's tick;
// the tick's own lines, stamped after the timer's margin, show where it ran.
TEST_F(JournalReplayTest, TicksRunWhereTheJournalShowsThem) {
  dir.Write("scripts.txt",
            "1\r\nevent 5:PING#do 5:PONG~\r\n"
            "1\r\n!time 0:0:99#reply~\r\n");  // every second
  dir.Write("journal.log",
            "2026-03-01 12:00:00.300\treply  reply\n"
            "2026-03-01 12:00:01.002\t# 5 92 4 PING\n"  // before the tick
            "2026-03-01 12:00:01.002\tdo  do  5:PONG\n"
            "2026-03-01 12:00:01.006\treply  reply\n"
            "2026-03-01 12:00:02.003\t# 5 92 4 PING\n"  // two before a late tick
            "2026-03-01 12:00:02.004\t# 5 92 4 PING\n"
            "2026-03-01 12:00:02.040\treply  reply\n"
            "2026-03-01 12:00:03.006\treply  reply\n"
            "2026-03-01 12:00:03.020\t# 5 92 4 PING\n"    // after it
            "2026-03-01 12:00:04.150\t# 5 92 4 PING\n");  // too late to come first
  const auto pong = [](const char* stamp) {
    return std::string("2026-03-01 12:00:0") + stamp + "\tdo  do  5:PONG\n" + "2026-03-01 12:00:0" +
           stamp + "\t-> # 5 92 4 PONG\n";
  };
  const auto reply = [](char second) {
    return std::string("2026-03-01 12:00:0") + second + ".000\treply  reply\n";
  };
  EXPECT_EQ(Replay(), reply('0') + pong("1.002") + reply('1') + pong("2.003") + pong("2.004") +
                          reply('2') + reply('3') + pong("3.020") + reply('4') + pong("4.150"));
}

// A start line begins a new run: the time scripts no longer see the last frame of the run
// before, and the first tick is the second after the start. Over an hour without one is reported
// and not filled with ticks; an hour exactly is.
TEST_F(JournalReplayTest, StartLinesAndGapsSetTheClock) {
  dir.Write("scripts.txt",
            "1\r\nevent 5:PING#do 5:PONG~\r\n"
            "1\r\nevent 5:PING#do 9:X~\r\n");  // every second after a PING
  dir.Write("journal.log",
            "2026-03-01 12:00:00.500\t# 5 92 4 PING\n"
            "2026-03-01 12:00:02.300\tdo  do  9:X\n"
            "2026-03-01 12:00:02.700\tKvortel 0.001.0001 started\n"
            "2026-03-01 12:00:03.200\t# 5 92 4 PING\n"
            "2026-03-01 13:00:03.200\tquiet\n"
            "2026-03-01 14:00:04.200\tquiet\n"
            "2026-03-01 14:00:05.200\tend\n");
  const auto at = [](const char* time, const char* line) {
    return std::string("2026-03-01 ") + time + "\t" + line + "\n";
  };
  const auto pong = [&](const char* time) {
    return at(time, "do  do  5:PONG") + at(time, "-> # 5 92 4 PONG");
  };
  const auto x = [&](std::string time) {
    time += ".000";
    return at(time.c_str(), "do  do  9:X") + at(time.c_str(), "-> # 9 132 1 X");
  };
  const std::string output = Replay();
  const std::string begin = pong("12:00:00.500") + x("12:00:01") + x("12:00:02") +
                            at("12:00:02.700", "Kvortel 0.001.0001 started") +
                            pong("12:00:03.200") + x("12:00:04");
  EXPECT_EQ(output.substr(0, begin.size()), begin);
  EXPECT_TRUE(output.ends_with(x("13:00:03") + x("14:00:04") + x("14:00:05"))) << output.size();
  std::size_t ticks = 0;
  for (auto at = output.find("X\n"); at != std::string::npos; at = output.find("X\n", at + 1))
    ++ticks;
  EXPECT_EQ(ticks, 2 * (2 + 3600 + 2));
  EXPECT_EQ(warnings,
            Place(6) + ": warning: gap of 3601 s without a start line: not filled with ticks\n");
}

}  // namespace
}  // namespace kvortel::testing
