#include "link/StationLine.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/Cp1251.h"
#include "core/Error.h"
#include "link/AnyPortLayer.h"
#include "link/FrameSender.h"
#include "link/PortMessages.h"
#include "support/EventLoopWait.h"
#include "support/FakePortLayer.h"
#include "support/PseudoTerminal.h"
#include "support/RecordingLog.h"
#include "support/Ser2Net.h"
#include "support/TempDir.h"

namespace kvortel {
namespace {

using namespace std::chrono_literals;
using testing::ErrorOf;
using testing::PseudoTerminal;
using testing::RecordingLog;
using testing::Ser2Net;
using testing::SpinUntil;
using State = StationLine::State;
namespace msg = port_messages;

constexpr auto kUnit = 10ms;  // the reconnection waits' second, so that cycles take a test's time

template <typename Port>
class LineFixture : public ::testing::Test {
 protected:
  testing::TempDir dir;
  IniFile ini{dir.Path("Ini.ini")};
  Port port;
  RecordingLog log;
  FrameReceiver receiver{port, log};
  std::vector<std::string> reports;
  StationLine line{port,
                   receiver,
                   ini,
                   [](const std::function<void()>& work) { work(); },
                   [this](const std::string& message) { reports.push_back(message); },
                   log,
                   kUnit};
};

using StationLineTest = LineFixture<testing::FakePortLayer>;

TEST_F(StationLineTest, TheOperatorsOpeningAndClosingAreRemembered) {
  ASSERT_TRUE(line.Open("rfc2217://cellar:4001", 12));
  EXPECT_EQ(dir.Read("Ini.ini"),
            "[Port]\r\nDevice=rfc2217://cellar:4001\r\nBaud=115200\r\nOpen=1\r\n");
  line.Shutdown();  // the program's end keeps the line remembered as open
  EXPECT_FALSE(port.PortIsOpen());
  EXPECT_NE(dir.Read("Ini.ini").find("Open=1"), std::string::npos);

  ASSERT_TRUE(line.Open("rfc2217://cellar:4001", 12));
  ASSERT_TRUE(line.Close());
  EXPECT_NE(dir.Read("Ini.ini").find("Open=0"), std::string::npos);

  port.openFailure = "no such port";  // "ВКЛ" failing: raised, closed, nothing remembered
  EXPECT_EQ(ErrorOf([&] { line.Open("/dev/ttyUSB9", 3); }), "no such port");
  EXPECT_EQ(line.CurrentState(), State::kClosed);
  SpinUntil([] { return false; }, 50);  // several waits: no attempt is made
  EXPECT_EQ(port.events.back(), "close");
  EXPECT_EQ(dir.Read("Ini.ini").find("ttyUSB9"), std::string::npos);
}

TEST_F(StationLineTest, AtStartTheNamedPortOrTheRememberedOpenLineIsOpened) {
  line.OpenAtStart("", 6);  // nothing remembered: stays closed
  EXPECT_TRUE(port.events.empty());

  dir.Write("Ini.ini", "[Port]\r\nDevice=/dev/ttyS1\r\nBaud=57600\r\nOpen=0\r\n");
  line.OpenAtStart("", 6);  // remembered as closed
  EXPECT_TRUE(port.events.empty());

  dir.Write("Ini.ini", "[Port]\r\nDevice=/dev/ttyS1\r\nBaud=57600\r\nOpen=1\r\n");
  port.openFailure = "no such port";  // the failure raises once, then the attempts go on
  EXPECT_EQ(ErrorOf([&] { line.OpenAtStart("", 6); }), "no such port");
  EXPECT_EQ(line.CurrentState(), State::kReconnecting);
  SpinUntil([] { return false; }, 30);  // failing attempts are silent
  EXPECT_TRUE(log.lines.empty());
  port.openFailure.reset();
  ASSERT_TRUE(SpinUntil([&] { return port.PortIsOpen(); }));
  EXPECT_TRUE(log.lines.empty());  // on trial until it has stayed up a while
  ASSERT_TRUE(SpinUntil([&] { return line.CurrentState() == State::kOpen; }));
  EXPECT_EQ(port.Port(), "/dev/ttyS1");
  EXPECT_EQ(port.BaudRate(), 11);  // 57600
  EXPECT_EQ(log.lines, std::vector<std::string>{Cp1251(msg::kLineRestored) + "/dev/ttyS1"});
  line.Shutdown();

  line.OpenAtStart("/dev/ttyUSB0", 12);  // a named port wins and is not remembered
  EXPECT_EQ(port.Port(), "/dev/ttyUSB0");
  EXPECT_EQ(dir.Read("Ini.ini"), "[Port]\r\nDevice=/dev/ttyS1\r\nBaud=57600\r\nOpen=1\r\n");
}

TEST_F(StationLineTest, ReconnectZeroLeavesALostLineClosed) {
  dir.Write("Ini.ini", "[Port]\r\nReconnect=0\r\n");
  ASSERT_TRUE(line.Open("/dev/ttyUSB0", 6));
  port.Unplug();
  EXPECT_EQ(reports, std::vector<std::string>{"line lost"});
  EXPECT_EQ(line.CurrentState(), State::kClosed);
  SpinUntil([] { return false; }, 50);
  EXPECT_FALSE(port.PortIsOpen());
  EXPECT_TRUE(log.lines.empty());
}

// Real lines lost and regained again and again: each loss is reported once, each reopening is
// one line in the log, the line is open again within the wait then due, and frames flow both ways.
class StationLineCycleTest : public LineFixture<AnyPortLayer> {
 protected:
  static constexpr int kCycles = 100;

  // Frames cross both ways on the line just (re)opened, through the master side `pty`.
  void FramesFlow(const PseudoTerminal& pty, int cycle) {
    const std::string text = "cycle " + std::to_string(cycle);
    SendFrame(port, 35, 5, text);
    EXPECT_EQ(pty.Read(text.size() + 4, 5s), BuildFrame(35, 5, text)) << "cycle " << cycle;
    const std::size_t before = log.lines.size();
    pty.Write(BuildFrame(35, 7, text));
    ASSERT_TRUE(SpinUntil([&] { return log.lines.size() > before; })) << "cycle " << cycle;
    EXPECT_NE(log.lines.back().find(text), std::string::npos) << log.lines.back();
  }

  // Waits for the reopening after the line came back, within the wait that was due then.
  void ExpectReopenedInTime(int cycle) {
    const auto due = kUnit * ReconnectDelay(std::max(0, line.Attempts()), 30) + 500ms;
    QElapsedTimer elapsed;
    elapsed.start();
    ASSERT_TRUE(SpinUntil([&] { return line.CurrentState() == State::kOpen; }, 5000))
        << "cycle " << cycle;
    EXPECT_LE(elapsed.elapsed(), std::chrono::duration_cast<std::chrono::milliseconds>(due).count())
        << "cycle " << cycle;
  }

  void ExpectOneReportAndOneRestoreEach() {
    EXPECT_EQ(reports, std::vector<std::string>(kCycles, Cp1251(msg::kLineLost)));
    const auto restored = std::count_if(log.lines.begin(), log.lines.end(), [](const auto& l) {
      return l.rfind(Cp1251(msg::kLineRestored), 0) == 0;
    });
    EXPECT_EQ(restored, kCycles);
  }
};

TEST_F(StationLineCycleTest, APseudoTerminalRecreatedBehindALink) {
  const std::string name = dir.Path("line");
  const auto pointTo = [&](const std::string& target) {
    std::filesystem::remove(dir.Path("line.new"));
    std::filesystem::create_symlink(target, dir.Path("line.new"));
    std::filesystem::rename(dir.Path("line.new"), name);
  };
  auto pty = std::make_unique<PseudoTerminal>();
  pointTo(pty->SlaveName());
  ASSERT_TRUE(line.Open(name, 12));
  for (int cycle = 0; cycle < kCycles; ++cycle) {
    pty.reset();  // unplugged
    ASSERT_TRUE(SpinUntil([&] { return static_cast<int>(reports.size()) == cycle + 1; }));
    std::filesystem::remove(name);
    SpinUntil([] { return false; }, 4 * kUnit.count());  // attempts fail meanwhile, silently
    ASSERT_EQ(line.CurrentState(), State::kReconnecting);
    pty = std::make_unique<PseudoTerminal>();  // plugged in again, as another device
    pointTo(pty->SlaveName());
    ExpectReopenedInTime(cycle);
    FramesFlow(*pty, cycle);
  }
  ExpectOneReportAndOneRestoreEach();
}

TEST_F(StationLineCycleTest, ASerialServerStoppedAndRestarted) {
  PseudoTerminal pty;
  Ser2Net server{pty.SlaveName(), true};
  ASSERT_TRUE(line.Open(server.PortName(), 12));
  for (int cycle = 0; cycle < kCycles; ++cycle) {
    server.Stop();
    ASSERT_TRUE(SpinUntil([&] { return static_cast<int>(reports.size()) == cycle + 1; }));
    SpinUntil([] { return false; }, 4 * kUnit.count());  // refused meanwhile, silently
    ASSERT_EQ(line.CurrentState(), State::kReconnecting);
    server.Start();
    ExpectReopenedInTime(cycle);
    FramesFlow(pty, cycle);
  }
  ExpectOneReportAndOneRestoreEach();
}

// A serial server that takes each connection and, after the first one (hung up at once: the
// loss), does what the case says: hangs up (its adapter unplugged), says so in words and hangs up
// (as ser2net does), keeps it open in silence, or sends a frame once and hangs up. Only a line
// that stays up or brings a frame counts as restored; the others are failed attempts, silent,
// with their waits growing.
TEST(StationLineTrialTest, OnlyALineThatStaysUpOrBringsAFrameIsRestored) {
  enum class Then { kHangUp, kComplainAndHangUp, kStayUp, kFrameAndHangUp };
  const struct {
    const char* name;
    Then then;
    int connections;  // to wait for
    int reports;
    int restored;
  } cases[] = {
      {"hangs up", Then::kHangUp, 5, 1, 0},
      {"complains and hangs up", Then::kComplainAndHangUp, 5, 1, 0},
      {"stays up", Then::kStayUp, 2, 1, 1},
      {"sends a frame and hangs up", Then::kFrameAndHangUp, 3, 2, 1},
  };
  constexpr auto kWaitUnit = 20ms;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    std::vector<QElapsedTimer> accepted;
    std::vector<QTcpSocket*> kept;
    QObject::connect(&server, &QTcpServer::newConnection, [&] {
      while (QTcpSocket* client = server.nextPendingConnection()) {
        accepted.emplace_back().start();
        if (accepted.size() > 1 && c.then == Then::kStayUp) {
          kept.push_back(client);
          continue;
        }
        if (accepted.size() > 1 && c.then == Then::kComplainAndHangUp) {
          client->write("Device open failure: Value or file not found\r\n");
        }
        if (accepted.size() == 2 && c.then == Then::kFrameAndHangUp) {
          const std::string frame = BuildFrame(35, 5, "PING");
          client->write(frame.data(), static_cast<qint64>(frame.size()));
        }
        client->disconnectFromHost();
        QObject::connect(client, &QTcpSocket::disconnected, client, &QObject::deleteLater);
      }
    });
    testing::TempDir dir;
    IniFile ini{dir.Path("Ini.ini")};
    AnyPortLayer port;
    RecordingLog log;
    FrameReceiver receiver{port, log};
    std::vector<std::string> reports;
    StationLine line{port,
                     receiver,
                     ini,
                     [](const std::function<void()>& work) { work(); },
                     [&](const std::string& message) { reports.push_back(message); },
                     log,
                     kWaitUnit};
    ASSERT_TRUE(line.Open("tcp://127.0.0.1:" + std::to_string(server.serverPort()), 12));
    ASSERT_TRUE(SpinUntil([&] { return static_cast<int>(accepted.size()) >= c.connections; }));
    if (c.then == Then::kStayUp) {
      ASSERT_TRUE(SpinUntil([&] { return line.CurrentState() == State::kOpen; }));
      EXPECT_EQ(line.Attempts(), 0);
    }
    SpinUntil([&] { return static_cast<int>(reports.size()) >= c.reports; }, 1000);
    EXPECT_EQ(reports, std::vector<std::string>(c.reports, Cp1251(msg::kLineLost)));
    EXPECT_EQ(static_cast<int>(std::count(log.lines.begin(), log.lines.end(),
                                          Cp1251(msg::kLineRestored) + line.Device())),
              c.restored);
    if (c.then == Then::kHangUp || c.then == Then::kComplainAndHangUp) {
      // The waits double from one unit: each attempt came no sooner than its wait (less the
      // timer's own slack).
      for (std::size_t i = 1; i < accepted.size(); ++i) {
        const auto wait = kWaitUnit * ReconnectDelay(static_cast<int>(i) - 1, 30);
        EXPECT_GE(accepted[i - 1].msecsTo(accepted[i]), wait.count() * 9 / 10) << "attempt " << i;
      }
      // The last connection accepted may not have failed for the line yet: waited for.
      EXPECT_TRUE(SpinUntil([&] { return line.Attempts() >= c.connections - 1; }))
          << line.Attempts();
      EXPECT_EQ(line.CurrentState(), State::kReconnecting);
    }
    line.Shutdown();
    for (QTcpSocket* client : kept) delete client;
  }
}

}  // namespace
}  // namespace kvortel
