#include "link/TcpPortLayer.h"

#include <gtest/gtest.h>
#include <termios.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "core/Cp1251.h"
#include "core/Error.h"
#include "link/AnyPortLayer.h"
#include "link/FrameReceiver.h"
#include "link/FrameSender.h"
#include "link/PortControl.h"
#include "link/PortMessages.h"
#include "link/SerialLink.h"
#include "support/EventLoopWait.h"
#include "support/PseudoTerminal.h"
#include "support/RecordingLog.h"
#include "support/Ser2Net.h"

namespace kvortel {
namespace {

using namespace std::chrono_literals;
using testing::ErrorOf;
using testing::PseudoTerminal;
using testing::RecordingLog;
using testing::Ser2Net;
using testing::SpinUntil;
namespace msg = port_messages;

constexpr int k115200 = 12;  // index into kBaudRates; the servers run their device at 9600

struct Server {
  const char* name;
  bool telnet;
  speed_t deviceSpeed;  // only port control can change the server's setting
};

void PrintTo(const Server& server, std::ostream* out) {
  *out << server.name;
}

class TcpPortLayerTest : public ::testing::TestWithParam<Server> {
 protected:
  // Opens at 115200 and waits until ser2net has the device open: a byte sent comes through.
  void Open() {
    ASSERT_TRUE(OpenPort(port, server.PortName(), k115200));
    port.PortWrite("s");
    ASSERT_EQ(line.Read(1, 5s), "s") << server.Log();
  }

  PseudoTerminal line;
  Ser2Net server{line.SlaveName(), GetParam().telnet};
  TcpPortLayer port;
  RecordingLog log;
  FrameReceiver receiver{port, log};
  std::vector<std::string> reports;
  SerialLink link{port, receiver, [](const std::function<void()>& work) { work(); },
                  [this](const std::string& message) { reports.push_back(message); }};
};

TEST_P(TcpPortLayerTest, FramesCrossByteExactBothWays) {
  Open();
  std::string every;
  for (int i = 1; i < 256; ++i) every += static_cast<char>(i);  // 255: the size is one byte
  const std::vector<std::string> texts = {"ok", "", std::string(35, '#'),
                                          std::string("\xFF\xFF\0#\xFF", 5), every};
  // Out: SendFrame's RTS commands go between the frames and must not show on the line.
  std::string sent;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    SendFrame(port, 35, static_cast<std::uint8_t>(i), texts[i]);
    sent += BuildFrame(35, static_cast<std::uint8_t>(i), texts[i]);
  }
  port.PortWrite("e");  // the end: anything that leaked shows before it
  EXPECT_EQ(line.Read(sent.size() + 1, 3s), sent + "e");
  // In: the same texts through the receiver.
  std::vector<std::string> expected;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    const std::string frame = BuildFrame(35, static_cast<std::uint8_t>(i + 40), texts[i]);
    line.Write(frame);
    expected.push_back("# " + std::to_string(i + 40) + " " +
                       std::to_string(static_cast<unsigned char>(frame[2])) + " " +
                       std::to_string(texts[i].size()) + " " + texts[i]);
  }
  ASSERT_TRUE(SpinUntil([&] { return log.lines.size() >= expected.size(); }));
  EXPECT_EQ(log.lines, expected);
  termios device{};
  ::tcgetattr(line.MasterFd(), &device);
  EXPECT_EQ(::cfgetospeed(&device), GetParam().deviceSpeed);
  EXPECT_TRUE(reports.empty());
}

TEST_P(TcpPortLayerTest, AStoppedServerIsALostLineReportedOnce) {
  Open();
  server.Stop();
  ASSERT_TRUE(SpinUntil([&] { return !reports.empty(); }));
  SpinUntil([] { return false; }, 300);  // later socket errors must not report again
  EXPECT_EQ(reports, std::vector<std::string>{Cp1251(msg::kLineLost)});
  EXPECT_FALSE(port.PortIsOpen());
}

// A flood is read ahead only so far, and a handler running the event loop (a modal window) is not
// entered again.
TEST_P(TcpPortLayerTest, AFloodIsReadAheadBoundedAndInOrder) {
  Open();
  std::string flood;
  for (int i = 0; i < 64 * 1024; ++i) flood += static_cast<char>(i % 3 == 0 ? 0xFF : i * 7);
  std::string received;
  std::size_t mostWaiting = 0;
  bool inHandler = false;
  port.SetOnRxChar([&](std::size_t waiting) {
    EXPECT_FALSE(inHandler);
    inHandler = true;
    mostWaiting = std::max(mostWaiting, waiting);
    received += port.PortRead(std::min<std::size_t>(waiting, 1000));
    QCoreApplication::processEvents();
    inHandler = false;
  });
  line.Write(flood);
  ASSERT_TRUE(SpinUntil([&] { return received.size() >= flood.size(); }));
  EXPECT_TRUE(received == flood);
  EXPECT_LE(mostWaiting, static_cast<std::size_t>(TcpPortLayer::kReadAheadBytes));
}

INSTANTIATE_TEST_SUITE_P(Ser2Net, TcpPortLayerTest,
                         ::testing::Values(Server{"raw", false, B9600},
                                           Server{"rfc2217", true, B115200}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TcpPortLayerNames, Addresses) {
  struct Case {
    std::string name;
    std::optional<std::string> host;  // nothing: not a network address
    std::uint16_t port = 0;
    bool telnet = false;
  };
  const std::vector<Case> cases = {
      {"tcp://127.0.0.1:2000", "127.0.0.1", 2000, false},
      {"rfc2217://[::1]:65535", "::1", 65535, true},
      {"rfc2217://server.local:7", "server.local", 7, true},
      {"/dev/ttyUSB0", std::nullopt},
      {"tcp://127.0.0.1", std::nullopt},
      {"tcp://:2000", std::nullopt},
      {"tcp://127.0.0.1:0", std::nullopt},
      {"tcp://127.0.0.1:65536", std::nullopt},
      {"tcp://127.0.0.1:20x", std::nullopt},
      {"tcp://::1:2000", std::nullopt},
      {"tcp://[]:2000", std::nullopt},
  };
  for (const Case& c : cases) {
    const auto address = TcpPortLayer::ParseName(c.name);
    ASSERT_EQ(address.has_value(), c.host.has_value()) << c.name;
    if (!address) continue;
    EXPECT_EQ(address->host, *c.host) << c.name;
    EXPECT_EQ(address->port, c.port) << c.name;
    EXPECT_EQ(address->telnet, c.telnet) << c.name;
  }
}

TEST(TcpPortLayerNames, NoServerOrNoAddressIsNoSuchPort) {
  const std::string closed = "127.0.0.1:" + std::to_string(testing::FreeLoopbackPort());
  for (const std::string& name :
       {"tcp://" + closed, "rfc2217://" + closed, std::string("rfc2217://127.0.0.1")}) {
    TcpPortLayer port;
    port.SetPort(name);
    EXPECT_EQ(ErrorOf([&] { port.PortOpen(); }), msg::kNoSuchPort) << name;
    EXPECT_FALSE(port.PortIsOpen());
  }
}

// The handlers are set once, before the first opening, and serve whichever layer the name picks.
TEST(AnyPortLayerTest, TheNamePicksDeviceOrServer) {
  PseudoTerminal line;
  Ser2Net server{line.SlaveName(), true};
  AnyPortLayer port;
  std::string received;
  std::vector<std::string> reports;
  port.SetOnRxChar([&](std::size_t waiting) { received += port.PortRead(waiting); });
  port.SetOnLineLost([&](const std::string& message) { reports.push_back(message); });
  for (const std::string& name : {line.SlaveName(), server.PortName()}) {
    ASSERT_TRUE(OpenPort(port, name, k115200)) << name;
    EXPECT_EQ(ErrorOf([&] { port.SetPort("/dev/null"); }), msg::kPortChangedWhileOpen);
    EXPECT_EQ(port.Port(), name);
    port.PortWrite(name);
    EXPECT_EQ(line.Read(name.size(), 5s), name);
    received.clear();
    line.Write("\xFF" + name);
    EXPECT_TRUE(SpinUntil([&] { return received == "\xFF" + name; })) << received;
    if (name == line.SlaveName()) {
      ASSERT_TRUE(ClosePort(port));
    }
  }
  server.Stop();
  ASSERT_TRUE(SpinUntil([&] { return !reports.empty(); }));
  EXPECT_EQ(reports, std::vector<std::string>{Cp1251(msg::kLineLost)});
}

}  // namespace
}  // namespace kvortel
