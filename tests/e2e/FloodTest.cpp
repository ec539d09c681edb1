#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <QProcess>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/Cp1251.h"
#include "e2e/ProgramFixture.h"
#include "link/FrameSender.h"
#include "link/PortMessages.h"
#include "support/FrameStream.h"

namespace kvortel {
namespace {

using namespace std::chrono_literals;
using testing::FrameStream;
using FloodTest = testing::ProgramFixture;

#ifdef KVORTEL_SANITIZED_PROGRAM
// AddressSanitizer's shadow memory and its quarantine of freed blocks come on top.
constexpr long kResidentBoundMiB = 600;
#else
constexpr long kResidentBoundMiB = 200;
#endif
constexpr int kFrameTexts = 100;

long ResidentMiB(qint64 pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmRSS:")) return std::stol(line.substr(6)) / 1024;
  }
  return 0;
}

std::string FloodText(int n) {
  char text[16];
  std::snprintf(text, sizeof text, "flood:%03d", n % kFrameTexts);
  return text;
}

// A sender far faster than the program (a pseudo-terminal written as fast as it takes bytes)
// with 256 action scripts, one frame in a hundred answered: the program's memory stays bounded
// because the line holds the sender back, and every frame is journaled, in order.
TEST_F(FloodTest, AFloodIsHeldBackByTheLineAndEveryFrameIsJournaled) {
  std::string scripts = "256\r\n";
  for (int i = 0; i < 256; ++i) {
    scripts += "event 5:" + FloodText(i) + (i == 0 ? "#do 5:reply~\r\n" : "#on_on O1~\r\n");
  }
  // A time script for every second: the timer keeps ticking through the flood.
  scripts += "60\r\n";
  for (int second = 0; second < 60; ++second) {
    scripts += "time 0:0:" + std::to_string(second) + "#do 6:tick~\r\n";
  }
  dir.Write("scripts.txt", scripts);
  Start({"--port", QString::fromStdString(line.SlaveName()), "--baud", "256000", "--quit-after",
         "120"});
  ASSERT_TRUE(WaitForPortOpen());

  std::string block;
  for (int i = 0; i < kFrameTexts; ++i) block += BuildFrame(35, 5, FloodText(i));
  std::atomic<bool> flooding{true};
  std::atomic<long> blocksSent{0};
  // Writes wait for room with a bound: should the program stop reading, the test must fail, not
  // wait for it for ever. A block is finished once begun, so that the count holds.
  const int masterFlags = ::fcntl(line.MasterFd(), F_GETFL);
  ::fcntl(line.MasterFd(), F_SETFL, masterFlags | O_NONBLOCK);
  std::thread sender([&] {
    while (flooding) {
      std::string_view rest = block;
      auto stuckSince = std::chrono::steady_clock::now();
      while (!rest.empty()) {
        const ssize_t n = ::write(line.MasterFd(), rest.data(), rest.size());
        if (n > 0) {
          rest.remove_prefix(static_cast<std::size_t>(n));
          stuckSince = std::chrono::steady_clock::now();
          continue;
        }
        if (n < 0 && errno != EAGAIN) return;
        if (!flooding && std::chrono::steady_clock::now() - stuckSince > 5s) return;
        pollfd room{line.MasterFd(), POLLOUT, 0};
        ::poll(&room, 1, 100);
      }
      ++blocksSent;
    }
  });
  std::atomic<bool> reading{true};
  std::string wire;
  std::thread reader([&] {
    while (reading) wire += line.Read(1 << 16, 20ms);
  });

  long peakMiB = 0;
  const auto floodEnd = std::chrono::steady_clock::now() + 10s;
  while (std::chrono::steady_clock::now() < floodEnd) {
    peakMiB = std::max(peakMiB, ResidentMiB(program.processId()));
    std::this_thread::sleep_for(100ms);
  }
  flooding = false;
  sender.join();
  ::fcntl(line.MasterFd(), F_SETFL, masterFlags);
  const long frames = blocksSent * kFrameTexts;

  std::vector<std::string> journal;
  const auto framesJournaled = [&] {
    journal = JournalLines();
    return std::count_if(journal.begin(), journal.end(),
                         [](const std::string& l) { return l.starts_with("# "); });
  };
  const auto catchUpEnd = std::chrono::steady_clock::now() + 10s;
  while (framesJournaled() < frames && std::chrono::steady_clock::now() < catchUpEnd) {
    peakMiB = std::max(peakMiB, ResidentMiB(program.processId()));
    std::this_thread::sleep_for(200ms);
  }
  std::this_thread::sleep_for(200ms);
  reading = false;
  reader.join();
  // Should the program end or let go of the line during the flood, the counts below would only
  // say that frames went missing: say why first.
  // Once it lets go of the pseudo-terminal, the kernel throws away what the sender writes, so the
  // sender races on and the count of frames sent means nothing.
  std::string ended;                 // how the program ended, if it did
  if (program.waitForFinished(0)) {  // also takes in an end that no event loop has seen
    if (program.exitStatus() == QProcess::CrashExit) {
      ended = "by a signal";
    } else {
      ended = "with exit status ";
      ended += std::to_string(program.exitCode());
    }
  }
  program.kill();
  program.waitForFinished();

  std::printf("flood: %ld frames in 10 s (%ld frames/s), peak resident memory %ld MiB\n", frames,
              frames / 10, peakMiB);
  EXPECT_LT(peakMiB, kResidentBoundMiB);
  EXPECT_EQ(ended, "") << "the program ended during the flood";
  for (const std::string& logLine : journal) {
    ASSERT_FALSE(logLine.ends_with(Cp1251(port_messages::kLineLost))) << "the line was lost";
  }
  std::vector<std::string> received;
  int ticksAmidFrames = 0;
  int ticksSinceFrame = 0;
  for (const std::string& logLine : journal) {
    if (logLine.starts_with("# ")) {
      received.push_back(logLine);
      ticksAmidFrames += std::exchange(ticksSinceFrame, 0);
    }
    if (logLine == "do  do  6:tick") ++ticksSinceFrame;
  }
  ASSERT_EQ(received.size(), static_cast<std::size_t>(frames));
  for (std::size_t i = 0; i < received.size(); ++i) {
    ASSERT_EQ(received[i], LogLine(5, FloodText(static_cast<int>(i)))) << "frame " << i;
  }
  EXPECT_GE(ticksAmidFrames, 8);  // the timer ticked through the flood
  const FrameStream replies(wire);
  EXPECT_TRUE(replies.whole);
  EXPECT_EQ(std::count_if(replies.frames.begin(), replies.frames.end(),
                          [](const auto& f) { return f.text == "reply"; }),
            blocksSent);
}

}  // namespace
}  // namespace kvortel
