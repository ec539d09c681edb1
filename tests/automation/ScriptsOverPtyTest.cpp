#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <chrono>
#include <memory>
#include <string>

#include "automation/Automation.h"
#include "automation/PortFrameOutput.h"
#include "link/FrameReceiver.h"
#include "link/FrameSender.h"
#include "link/PortControl.h"
#include "link/QtPortLayer.h"
#include "link/SerialLink.h"
#include "support/AutomationFakes.h"
#include "support/PseudoTerminal.h"
#include "support/RecordingLog.h"

namespace kvortel {
namespace {

using namespace std::chrono_literals;
using namespace testing;

// A module asks, a script answers: the whole road from the line through the receiver and the
// script engine back out of the same port.
TEST(ScriptsOverPtyTest, AReceivedFrameRunsAScriptThatReplies) {
  Crc16 crc;
  crc.CrcInitTable(kWordHashPolynomial);
  auto owner = std::make_unique<Plan>();
  Plan& plan = *owner;
  plan.ActionScriptCount = 2;
  plan.ActionScripts[1].Text = "event 5:ping#do 5:pong \xEE\xEA;reply";
  plan.ActionScripts[2].Text = "event 5:other#do 5:wrong";

  PseudoTerminal line;
  QtPortLayer port;
  RecordingLog log;
  FrameReceiver receiver(port, log);
  PortFrameOutput output(port);
  FakeClock clock;
  RecordingMarkers markers;
  CountingMessageProgram messageProgram;
  RecordingCaption caption;
  Automation automation(
      {crc, plan, receiver.Frame(), clock, log, markers, output, messageProgram, caption});
  receiver.SetOnFrame([&] { automation.Scripts.RunActionScripts(); });
  SerialLink link(
      port, receiver, [](const std::function<void()>& work) { work(); }, [](const std::string&) {});

  ASSERT_TRUE(OpenPort(port, line.SlaveName(), 12));
  line.Write(BuildFrame(35, 5, "ping"));
  const std::string expected = BuildFrame(35, 5, "pong \xEE\xEA");
  std::string reply;
  QElapsedTimer timer;
  timer.start();
  while (reply.size() < expected.size() && timer.elapsed() < 5000) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    reply += line.Read(expected.size() - reply.size(), 10ms);
  }
  EXPECT_EQ(reply, expected);
  EXPECT_EQ(log.lines, (std::vector<std::string>{
                           "# 5 " + std::to_string(BuildFrame(35, 5, "ping")[2] & 0xFF) + " 4 ping",
                           "do  do  5:pong \xEE\xEA", "reply  reply"}));
}

}  // namespace
}  // namespace kvortel
