#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "e2e/ProgramFixture.h"
#include "link/FrameSender.h"
#include "replay/JournalReplay.h"

namespace kvortel {
namespace {

using namespace std::chrono_literals;
using ReplayAgainstProgramTest = testing::ProgramFixture;

// "YYYY-MM-DD HH:MM:SS<TAB>text" of each line, the milliseconds left out: the live program
// stamps a line when it is written, the replay with the time of the frame or second behind it.
// Lines starting with `skipped` are left out.
std::vector<std::string> SecondsAndTexts(const std::string& journal, const std::string& skipped) {
  std::vector<std::string> lines;
  for (std::size_t start = 0; start < journal.size();) {
    const auto end = journal.find('\n', start);
    std::string line = journal.substr(start, end - start);
    start = end + 1;
    if (line.compare(24, skipped.size(), skipped) != 0) lines.push_back(line.erase(19, 4));
  }
  return lines;
}

void WaitForNextSecond() {
  using namespace std::chrono;
  std::this_thread::sleep_until(floor<seconds>(system_clock::now()) + 1s);
}

void WaitIntoSecond(std::chrono::milliseconds least) {
  using namespace std::chrono;
  while (duration_cast<milliseconds>(system_clock::now().time_since_epoch()) % 1s < least)
    std::this_thread::sleep_for(10ms);
}

std::string ReplayIn(const std::filesystem::path& folder, const ReplayOptions& options) {
  const auto previous = std::filesystem::current_path();
  std::filesystem::current_path(folder);
  char* buffer = nullptr;
  std::size_t size = 0;
  std::FILE* out = ::open_memstream(&buffer, &size);
  ReplayJournal(options, out);
  std::fclose(out);
  std::filesystem::current_path(previous);
  std::string text(buffer, size);
  std::free(buffer);
  return text;
}

// The same scripts over the same frames and seconds do on replay what they did live.
TEST_F(ReplayAgainstProgramTest, ReplayDoesWhatTheLiveRunDid) {
  dir.Write("scripts.txt",
            "2\r\nevent 5:PING#do 5:PONG \xEE\xEA~\r\n"
            "event 5:ALARM#error_on O1;message p3 \xD2\xF0\xE5\xE2\xEE\xE3\xE0~\r\n"
            "1\r\n!time 0:0:99#reply~\r\n");  // every second
  // Early in a second, so that the live timer starts within the second of the start line, where
  // the replay starts its clock.
  WaitForNextSecond();
  Start({"--port", QString::fromStdString(line.SlaveName()), "--quit-after", "4"});
  ASSERT_TRUE(WaitForPortOpen());
  // After the first tick, well inside a second: where a frame early in a second ran against a
  // late tick, the journal alone cannot always tell (hand-made journals test that rule), and a
  // loaded machine ticks late.
  for (int i = 0; i < 500 && dir.Read("journal.log").find("reply") == std::string::npos; ++i)
    std::this_thread::sleep_for(10ms);
  WaitIntoSecond(200ms);
  line.Write(BuildFrame(35, 5, "PING") + BuildFrame(35, 5, "ALARM"));
  const std::string reply = BuildFrame(35, 5, "PONG \xEE\xEA");
  EXPECT_EQ(line.Read(reply.size(), 10s), reply);
  ASSERT_TRUE(program.waitForFinished(30000));

  const std::string live = dir.Read("journal.log");
  const std::string replayed = ReplayIn(dir.Root(), {dir.Path("journal.log"), dir.Path("Ini.ini")});
  const std::vector<std::string> actions = SecondsAndTexts(live, "# ");
  // Not two empty runs: the live one did what the frames asked for.
  ASSERT_NE(live.find("\tmessage  message  p3 "), std::string::npos) << live;
  EXPECT_EQ(SecondsAndTexts(replayed, "-> "), actions) << live << "\n" << replayed;
  // The frame the scripts would send is written as the receiver writes one.
  EXPECT_NE(replayed.find("\t-> " + LogLine(5, "PONG \xEE\xEA") + "\n"), std::string::npos);
}

}  // namespace
}  // namespace kvortel
