/*
 * Drives the script engine through a port object whose other end is a pseudo-terminal, so the test
 * writes and reads bytes as a connected device would. A completed frame in the receiver runs the
 * action scripts, and their replies leave through the frame output on the same port. The first
 * test follows one question to its answer. The second runs bursts from a time script while two
 * threads keep the line busy, then checks the wire and the log for order. Both tests turn the Qt
 * event loop themselves while they wait, as no application loop runs here.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "automation/Automation.h"
#include "automation/PortFrameOutput.h"
#include "link/FrameReceiver.h"
#include "link/FrameSender.h"
#include "link/PortControl.h"
#include "link/QtPortLayer.h"
#include "link/SerialLink.h"
#include "support/AutomationFakes.h"
#include "support/FrameStream.h"
#include "support/PseudoTerminal.h"
#include "support/RecordingLog.h"

namespace kvortel {
namespace {

using namespace std::chrono_literals;
using namespace testing;

// The whole road from the line through the receiver and the script engine back out of the same
// port, over a pseudo-terminal.
class ScriptsOverPtyTest : public ::testing::Test {
 protected:
  ScriptsOverPtyTest() {
    // Scripts recognise their words by hash, so the table must exist before the first script runs.
    crc.CrcInitTable(kWordHashPolynomial);
    receiver.SetOnFrame([this] { automation.Scripts.RunActionScripts(); });
  }

  // Turns the event loop for at least the given time. Each pass returns once no event is pending,
  // so the outer loop repeats it until the clock is up.
  void SpinFor(int milliseconds) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < milliseconds)
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }

  Crc16 crc;
  std::unique_ptr<Plan> owner = std::make_unique<Plan>();
  Plan& plan = *owner;
  PseudoTerminal line;
  QtPortLayer port;
  RecordingLog log;
  // Members are built in this order and destroyed in reverse. The receiver and the output need the
  // port, and the automation needs everything above it.
  FrameReceiver receiver{port, log};
  PortFrameOutput output{port};
  FakeClock clock;
  RecordingMarkers markers;
  CountingMessageProgram messageProgram;
  RecordingCaption caption;
  Automation automation{
      {crc, plan, receiver.Frame(), clock, log, markers, output, messageProgram, caption}};
  // The first callback runs the work it is given at once on the calling thread; the second drops
  // its text.
  SerialLink link{port, receiver, [](const std::function<void()>& work) { work(); },
                  [](const std::string&) {}};
};

TEST_F(ScriptsOverPtyTest, AReceivedFrameRunsAScriptThatReplies) {
  plan.ActionScriptCount = 2;
  // Scripts are counted from 1 here, so entry 0 stays unused. Conditions stand before '#', actions
  // after it, separated by ';'. The bytes above 127 show that text passes through unchanged.
  plan.ActionScripts[1].Text = "event 5:ping#do 5:pong \xEE\xEA;reply";
  plan.ActionScripts[2].Text = "event 5:other#do 5:wrong";

  ASSERT_TRUE(OpenPort(port, line.SlaveName(), 12));
  line.Write(BuildFrame(35, 5, "ping"));
  const std::string expected = BuildFrame(35, 5, "pong \xEE\xEA");
  std::string reply;
  QElapsedTimer timer;
  timer.start();
  // The reply may arrive in pieces, so it is collected up to the expected size. The 5 second limit
  // turns a missing reply into a failed comparison instead of a hang.
  while (reply.size() < expected.size() && timer.elapsed() < 5000) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    reply += line.Read(expected.size() - reply.size(), 10ms);
  }
  EXPECT_EQ(reply, expected);
  // The mask keeps the byte's value between 0 and 255 where char is signed. The 4 is the length of
  // "ping".
  EXPECT_EQ(log.lines, (std::vector<std::string>{
                           "# 5 " + std::to_string(BuildFrame(35, 5, "ping")[2] & 0xFF) + " 4 ping",
                           "do  do  5:pong \xEE\xEA", "reply  reply"}));
}

// A time script's burst of frames goes out whole and in one piece while frames keep arriving
// whose script answers at once: nothing received is handled in the middle of a write.
TEST_F(ScriptsOverPtyTest, ABurstIsNeverCutByRepliesToFramesArrivingMeanwhile) {
  constexpr int kBurst = 200;
  plan.ActionScriptCount = 1;
  plan.ActionScripts[1].Text = "event 7:ask#do 7:answer";
  std::string burst = "time 0:0:30#";
  // Gives "do 9:b0;do 9:b1;" and so on up to b199. The numbers let the checks below notice a lost
  // or reordered frame.
  for (int i = 0; i < kBurst; ++i) burst += (i ? ";do 9:b" : "do 9:b") + std::to_string(i);
  plan.TimeScriptCount = 1;
  plan.TimeScripts[1].Text = burst;
  // Matches the 30 in the script's condition, so each of the three runs below sends a burst.
  clock.second = 30;
  ASSERT_TRUE(OpenPort(port, line.SlaveName(), 14));

  // The peer asks every millisecond and reads everything the program sends, in its own threads.
  std::atomic<bool> asking{true};
  std::atomic<int> asked{0};
  // Only the reader thread touches this string until it is joined, so it needs no lock.
  std::string wire;
  std::thread asker([&] {
    while (asking) {
      line.Write(BuildFrame(35, 7, "ask"));
      ++asked;
      std::this_thread::sleep_for(1ms);
    }
  });
  std::atomic<bool> reading{true};
  std::thread reader([&] {
    while (reading) wire += line.Read(1 << 16, 20ms);
  });

  SpinFor(100);
  for (int round = 0; round < 3; ++round) {
    automation.Scripts.RunTimeScripts();
    SpinFor(50);
  }
  // The order matters: once the asker has ended, the number of questions is final and can be
  // waited for. The reader keeps draining the line until the answers are out.
  asking = false;
  asker.join();
  const auto answered = [&] {
    return std::count(log.lines.begin(), log.lines.end(), "do  do  7:answer");
  };
  QElapsedTimer timer;
  timer.start();
  while (answered() < asked && timer.elapsed() < 10000) SpinFor(10);
  // An answer is counted by its log line, so this leaves time for the last bytes to reach the
  // reader.
  SpinFor(100);
  reading = false;
  reader.join();

  ASSERT_EQ(answered(), asked);
  const FrameStream stream(wire);
  EXPECT_TRUE(stream.whole);
  // Each burst's frames follow each other with nothing between them.
  int inBurst = 0;
  int bursts = 0;
  for (const WireFrame& frame : stream.frames) {
    // The counter runs from b0 to b199 and then returns to 0. An answer is accepted only while it
    // is 0, that is, between bursts.
    if (frame.address == 9) {
      ASSERT_EQ(frame.text, std::string("b").append(std::to_string(inBurst))) << "burst " << bursts;
      if (++inBurst == kBurst) ++bursts, inBurst = 0;
    } else {
      ASSERT_EQ(inBurst, 0) << "an answer inside burst " << bursts;
      EXPECT_EQ(frame.text, "answer");
    }
  }
  EXPECT_EQ(bursts, 3);
  EXPECT_EQ(static_cast<int>(stream.frames.size()), 3 * kBurst + asked);
  // And the log shows no received frame between a burst's lines.
  int logged = 0;
  for (const std::string& logLine : log.lines) {
    if (logLine.starts_with("do  do  9:b")) {
      ASSERT_EQ(logLine, "do  do  9:b" + std::to_string(logged % kBurst));
      ++logged;
    } else {
      ASSERT_EQ(logged % kBurst, 0) << "'" << logLine << "' inside a burst";
    }
  }
  EXPECT_EQ(logged, 3 * kBurst);
}

}  // namespace
}  // namespace kvortel
