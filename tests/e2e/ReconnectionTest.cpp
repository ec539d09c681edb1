#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/Cp1251.h"
#include "e2e/ProgramFixture.h"
#include "link/FrameSender.h"

namespace kvortel {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using testing::PseudoTerminal;

class ReconnectionTest : public testing::ProgramFixture {
 protected:
  // The CPU time the program has used so far, from the kernel's account of it.
  std::chrono::milliseconds ProgramCpu() const {
    std::ifstream stat("/proc/" + std::to_string(program.processId()) + "/stat");
    std::string line;
    std::getline(stat, line);
    std::istringstream fields(line.substr(line.rfind(')') + 2));
    std::string field;
    long ticks = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
      if (i == 14 || i == 15) ticks += std::stol(field);  // utime, stime
    }
    return std::chrono::milliseconds(ticks * 1000 / ::sysconf(_SC_CLK_TCK));
  }

  // The device plugged in again: a new pseudo-terminal behind the remembered name.
  std::unique_ptr<PseudoTerminal> PlugIn() {
    auto pty = std::make_unique<PseudoTerminal>();
    std::filesystem::create_symlink(pty->SlaveName(), dir.Path("line"));
    return pty;
  }

  // Waits until the journal has the line `times` times (the program writes it within a moment).
  bool Journaled(const std::string& line, int times = 1) const {
    const auto end = Clock::now() + 10s;
    while (Clock::now() < end) {
      const std::string journal = dir.Read("journal.log");
      int found = 0;
      for (auto at = journal.find(line); at != std::string::npos; at = journal.find(line, at + 1)) {
        ++found;
      }
      if (found >= times) return true;
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }

  void PingGetsPong(const PseudoTerminal& pty) const {
    pty.Write(BuildFrame(35, 5, "PING"));
    const std::string reply = BuildFrame(35, 5, "PONG \xEE\xEA");
    EXPECT_EQ(pty.Read(reply.size(), 5s), reply);
  }
};

// The remembered line is opened at start although its device is missing, and kept through a loss:
// each loss is reported once, each reopening is one line once the line has stayed up 5 s, the
// waits follow the backoff (first attempts 1 s and then 2 s after the failure), and the program
// sleeps while it waits.
TEST_F(ReconnectionTest, TheRememberedLineIsKeptThroughLossesAndTheProgramIdlesMeanwhile) {
  const std::string name = dir.Path("line");
  dir.Write("Ini.ini", dir.Read("Ini.ini") + "[Port]\r\nDevice=" + name +
                           "\r\nBaud=115200\r\nOpen=1\r\nReconnect=30\r\n");
  Start({"--quit-after", "20"});

  ASSERT_TRUE(Journaled(Cp1251("Попытка открыть несуществующий COM-порт")));  // no device yet
  auto pty = PlugIn();
  auto pluggedIn = Clock::now();
  ASSERT_TRUE(WaitForPortOpen(*pty, 3s)) << "the attempt 1 s after the start did not open it";
  const auto firstReopen = Clock::now() - pluggedIn;
  // Bytes that come before the opening is complete are dropped with the line's old input: the
  // restore line, 5 s later, says it is complete.
  const std::string restored = Cp1251("Связь с портом восстановлена: ") + name;
  ASSERT_TRUE(Journaled(restored));
  PingGetsPong(*pty);

  // Unplugged once the reply's send is over: a device pulled while RTS is being set is a failed
  // RTS as well as a lost line.
  std::this_thread::sleep_for(300ms);
  pty.reset();
  std::filesystem::remove(name);
  ASSERT_TRUE(Journaled(Cp1251("Потеряна связь с COM-портом, порт закрыт")));
  const auto cpuBefore = ProgramCpu();
  const auto waitStart = Clock::now();
  std::this_thread::sleep_for(2000ms);  // the attempt after 1 s fails; the next is due at 3 s
  const auto waited = Clock::now() - waitStart;
  const auto cpuWhileWaiting = ProgramCpu() - cpuBefore;
  pty = PlugIn();
  pluggedIn = Clock::now();
  ASSERT_TRUE(WaitForPortOpen(*pty, 3s)) << "the attempt 3 s after the loss did not open it";
  const auto secondReopen = Clock::now() - pluggedIn;
  ASSERT_TRUE(Journaled(restored, 2));
  PingGetsPong(*pty);

  // A busy wait would take the whole of a core; sleeping takes next to nothing.
  EXPECT_LT(cpuWhileWaiting * 10, waited) << cpuWhileWaiting.count() << " ms";
  std::printf(
      "reopened %lld ms and %lld ms after the device came back; CPU while waiting %lld ms "
      "in %lld ms\n",
      static_cast<long long>(
          std::chrono::duration_cast<std::chrono::milliseconds>(firstReopen).count()),
      static_cast<long long>(
          std::chrono::duration_cast<std::chrono::milliseconds>(secondReopen).count()),
      static_cast<long long>(cpuWhileWaiting.count()),
      static_cast<long long>(
          std::chrono::duration_cast<std::chrono::milliseconds>(waited).count()));

  ASSERT_TRUE(program.waitForFinished(30000));
  EXPECT_EQ(program.exitCode(), 0);
  const std::vector<std::string> cycle = {LogLine(5, "PING"), "do  do  5:PONG \xEE\xEA"};
  EXPECT_EQ(JournalLines(), (std::vector<std::string>{
                                Cp1251("Попытка открыть несуществующий COM-порт"),
                                restored,
                                cycle[0],
                                cycle[1],
                                Cp1251("Потеряна связь с COM-портом, порт закрыт"),
                                restored,
                                cycle[0],
                                cycle[1],
                            }));
  EXPECT_NE(dir.Read("Ini.ini").find("Open=1"), std::string::npos);  // still remembered open
}

}  // namespace
}  // namespace kvortel
