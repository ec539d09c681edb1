#include "link/TcpPortLayer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <net/if.h>
#include <netinet/tcp.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <termios.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstring>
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
#include "support/LoopbackSocket.h"
#include "support/NetworkFaults.h"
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

// A name that resolves to ::1 first, where nothing listens, and to the server's 127.0.0.1 after it
// (as "localhost" does on a standard Debian): the opening goes on to the address that answers.
TEST_P(TcpPortLayerTest, ANameIsReachedAtTheFirstAddressThatAnswers) {
  const std::string name = std::string(GetParam().telnet ? "rfc2217" : "tcp") + "://serial" +
                           testing::kIpv6FirstDomain + ":" + std::to_string(server.TcpPort());
  ASSERT_TRUE(OpenPort(port, name, k115200));
  port.PortWrite("s");
  ASSERT_EQ(line.Read(1, 5s), "s") << server.Log();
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

// The device's own settings are something else (even parity, 2 stop bits): the opening must set
// no parity and 1 stop bit on it. A pseudo-terminal keeps CS8 and clears PARENB whatever is asked,
// but it keeps PARODD and CSTOPB as they were set.
TEST(TcpPortLayerSettings, PortControlSetsTheRateAnd8N1OnTheServersDevice) {
  PseudoTerminal line;
  Ser2Net server{line.SlaveName(), true, "9600e72"};
  TcpPortLayer port;
  ASSERT_TRUE(OpenPort(port, server.PortName(), k115200));
  port.PortWrite("s");
  ASSERT_EQ(line.Read(1, 5s), "s") << server.Log();
  termios device{};
  ASSERT_EQ(::tcgetattr(line.MasterFd(), &device), 0);
  EXPECT_EQ(::cfgetospeed(&device), B115200);
  EXPECT_EQ(device.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  EXPECT_EQ(device.c_cflag & (PARENB | PARODD), 0U);
  EXPECT_EQ(device.c_cflag & CSTOPB, 0U);
}

std::string Bytes(std::initializer_list<int> values) {
  std::string bytes;
  for (const int value : values) bytes += static_cast<char>(value);
  return bytes;
}

// A server in the test: it answers the first bytes it gets with `answer` (nothing: silent) and
// keeps everything it received.
class AnsweringServer {
 public:
  explicit AnsweringServer(std::string answer) : answer_(std::move(answer)) {
    server_.listen(QHostAddress::LocalHost);
    QObject::connect(&server_, &QTcpServer::newConnection, [this] {
      while (QTcpSocket* client = server_.nextPendingConnection()) {
        QObject::connect(client, &QTcpSocket::readyRead, client, [this, client] {
          const bool first = received.empty();
          received += client->readAll().toStdString();
          if (first && !answer_.empty()) client->write(answer_.data(), answer_.size());
        });
      }
    });
  }
  std::uint16_t Port() const { return server_.serverPort(); }

  std::string received;

 private:
  QTcpServer server_;
  std::string answer_;
};

// Port control is awaited: a server that refuses it, does not answer or is a raw port gets the
// offer and nothing more, and the opening fails; meanwhile the event loop runs.
TEST(TcpPortLayerNegotiation, AServerWithoutPortControlFailsTheOpening) {
  const struct {
    const char* name;
    std::string answer;
  } cases[] = {
      {"refuses with DONT", Bytes({255, 251, 0, 255, 254, 44})},
      {"refuses with WONT", Bytes({255, 252, 44})},
      {"never answers", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AnsweringServer server(c.answer);
    TcpPortLayer port;
    port.SetPort("rfc2217://127.0.0.1:" + std::to_string(server.Port()));
    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    ticker.start(10);
    EXPECT_EQ(ErrorOf([&] { port.PortOpen(); }), msg::kNoRfc2217);
    EXPECT_FALSE(port.PortIsOpen());
    SpinUntil([] { return false; }, 100);  // anything sent after the failure would arrive
    EXPECT_EQ(server.received, rfc2217::Negotiation());
    if (c.answer.empty()) {
      EXPECT_GT(ticks, 10);  // the 3 s wait ran the event loop
    }
  }
}

TEST(TcpPortLayerNegotiation, PortControlAimedAtARawPortWritesOnlyTheOfferOnTheDevice) {
  PseudoTerminal line;
  Ser2Net server{line.SlaveName(), false};
  TcpPortLayer port;
  port.SetPort("rfc2217://127.0.0.1:" + std::to_string(server.TcpPort()));
  EXPECT_EQ(ErrorOf([&] { port.PortOpen(); }), msg::kNoRfc2217);
  const std::string offer = rfc2217::Negotiation();
  EXPECT_EQ(line.Read(offer.size() + 100, 1s), offer);
}

// A server whose SYN goes unanswered (the listener's queue is full), as a stalled name server or a
// dead path: the opening gives up within its bound, running the event loop meanwhile.
TEST(TcpPortLayerStalledServer, AnUnansweredConnectionRunsTheEventLoopAndFails) {
  testing::SilentListener listener(0);
  const std::string name = "tcp://127.0.0.1:" + std::to_string(listener.Port());
  TcpPortLayer first;
  ASSERT_TRUE(OpenPort(first, name, k115200));  // fills the queue
  TcpPortLayer port;
  port.SetPort(name);
  int ticks = 0;
  QTimer ticker;
  QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
  ticker.start(10);
  EXPECT_EQ(ErrorOf([&] { port.PortOpen(); }), msg::kNoSuchPort);
  EXPECT_GT(ticks, 10);
  for (const char* bad : {"rfc2217://no-such-host.invalid:4001", "tcp://no-such-host.invalid:1"}) {
    port.SetPort(bad);
    EXPECT_EQ(ErrorOf([&] { port.PortOpen(); }), msg::kNoSuchPort) << bad;
  }
}

// A silent dead path is a lost line in bounded time, through the kernel's keepalive and its
// limit on unacknowledged data.
TEST(TcpPortLayerStalledServer, ServerConnectionsProbeADeadPath) {
  testing::SilentListener listener;
  TcpPortLayer port;
  ASSERT_TRUE(OpenPort(port, "tcp://127.0.0.1:" + std::to_string(listener.Port()), k115200));
  const int fd = testing::SocketConnectedTo(listener.Port());
  ASSERT_GE(fd, 0);
  const auto option = [fd](int level, int name) {
    int value = -1;
    socklen_t size = sizeof value;
    ::getsockopt(fd, level, name, &value, &size);
    return value;
  };
  EXPECT_EQ(option(SOL_SOCKET, SO_KEEPALIVE), 1);
  const int idle = option(IPPROTO_TCP, TCP_KEEPIDLE);
  const int interval = option(IPPROTO_TCP, TCP_KEEPINTVL);
  const int count = option(IPPROTO_TCP, TCP_KEEPCNT);
  EXPECT_GT(idle, 0);
  EXPECT_GT(interval, 0);
  EXPECT_GT(count, 0);
  EXPECT_LE(idle + interval * count, 30);
  const int userTimeout = option(IPPROTO_TCP, TCP_USER_TIMEOUT);
  EXPECT_GT(userTimeout, 0);
  EXPECT_LE(userTimeout, 30000);
}

// A server that stops reading holds a write up no longer than the write time-out.
TEST(TcpPortLayerStalledServer, AWriteToAServerThatStopsReadingEnds) {
  testing::SilentListener listener(1, 4096);
  TcpPortLayer port;
  ASSERT_TRUE(OpenPort(port, "tcp://127.0.0.1:" + std::to_string(listener.Port()), k115200));
  const int fd = testing::SocketConnectedTo(listener.Port());
  ASSERT_GE(fd, 0);
  const int small = 4096;
  ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
  const std::string chunk(8, 'x');  // the last write waits its time-out: 1.8 s
  std::size_t written = chunk.size();
  for (int i = 0; i < 100000 && written == chunk.size(); ++i) written = port.PortWrite(chunk);
  EXPECT_LT(written, chunk.size());  // came back short once the buffers were full
  EXPECT_TRUE(port.PortIsOpen());
}

// A server flooding negotiations without reading the answers: they wait for room without
// holding up the event loop, and nothing more is read meanwhile.
TEST(TcpPortLayerStalledServer, ANegotiationFloodDoesNotHoldUpTheEventLoop) {
  QTcpServer server;
  ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
  QTcpSocket* client = nullptr;
  QObject::connect(&server, &QTcpServer::newConnection, [&] {
    client = server.nextPendingConnection();
    client->write(Bytes({255, 253, 44}).data(), 3);  // port control accepted, then never a read
  });
  TcpPortLayer port;
  ASSERT_TRUE(
      OpenPort(port, "rfc2217://127.0.0.1:" + std::to_string(server.serverPort()), k115200));
  const int fd = testing::SocketConnectedTo(server.serverPort());
  ASSERT_GE(fd, 0);
  const int small = 4096;
  ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
  ASSERT_NE(client, nullptr);
  const int clientFd = static_cast<int>(client->socketDescriptor());
  ::setsockopt(clientFd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  client->setReadBufferSize(1);
  std::string flood;
  for (int i = 0; i < 256 * 1024 / 3; ++i) flood += Bytes({255, 253, 1});  // each owes a WONT
  client->write(flood.data(), static_cast<qint64>(flood.size()));
  int ticks = 0;
  QTimer ticker;
  QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
  ticker.start(10);
  EXPECT_TRUE(SpinUntil([&] { return ticks >= 100; }, 10000)) << ticks << " ticks";
  EXPECT_TRUE(port.PortIsOpen());
}

// A name server that never answers costs the opening's bound, with the event loop running, and
// no more: the opening has failed while the lookup still waits.
TEST(TcpPortLayerStalledServer, AStalledNameServerCostsTheBoundOnly) {
  testing::StalledNameServer nameServer;
  TcpPortLayer port;
  port.SetPort(std::string("rfc2217://serial") + testing::StalledNameServer::kDomain + ":4001");
  int ticks = 0;
  QTimer ticker;
  QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
  ticker.start(10);
  EXPECT_EQ(ErrorOf([&] { port.PortOpen(); }), msg::kNoSuchPort);
  EXPECT_TRUE(nameServer.Asked());
  EXPECT_FALSE(nameServer.Answered());
  EXPECT_GT(ticks, 10);
}

// A write that times out in the middle of a doubled 0xFF sends the pair's second half: the server
// would otherwise take the next byte written for a command.
TEST(TcpPortLayerStalledServer, AWriteCutInADoubledIacCompletesThePair) {
  AnsweringServer server(Bytes({255, 253, 44}));
  TcpPortLayer port;
  ASSERT_TRUE(OpenPort(port, "rfc2217://127.0.0.1:" + std::to_string(server.Port()), k115200));
  std::size_t written = 0;
  {
    // The server's buffer fills after 5 of the 8 bytes on the wire; a single byte still fits.
    bool filled = false;
    testing::SendFilter full([&](std::size_t offered) -> std::size_t {
      if (!filled) {
        filled = true;
        return 5;
      }
      return offered == 1 ? 1 : 0;
    });
    written = port.PortWrite(std::string(4, '\xFF'));
  }
  EXPECT_EQ(written, 3U);
  port.PortWrite("AB");
  rfc2217::Decoder decoder;
  std::string data;
  std::string replies;
  SpinUntil([&] {
    data.clear();
    decoder = rfc2217::Decoder();
    decoder.Feed(server.received, data, replies);
    return data.ends_with("AB");
  });
  EXPECT_EQ(data, std::string(3, '\xFF') + "AB");
}

// This thread in a network of its own with its loopback up, for as long as this lives: the test
// can then cut the loopback, as a cable pulled between the station and the server.
class OwnNetwork {
 public:
  OwnNetwork() {
    home_ = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    entered_ = home_ >= 0 && ::unshare(CLONE_NEWNET) == 0;
    if (entered_) SetLoopbackUp(true);
  }
  OwnNetwork(const OwnNetwork&) = delete;
  OwnNetwork& operator=(const OwnNetwork&) = delete;
  ~OwnNetwork() {
    if (entered_) ::setns(home_, CLONE_NEWNET);
    if (home_ >= 0) ::close(home_);
  }

  bool Entered() const { return entered_; }
  void SetLoopbackUp(bool up) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ifreq request{};
    std::strcpy(request.ifr_name, "lo");
    ::ioctl(fd, SIOCGIFFLAGS, &request);
    request.ifr_flags =
        static_cast<short>(up ? (request.ifr_flags | IFF_UP) : (request.ifr_flags & ~IFF_UP));
    ::ioctl(fd, SIOCSIFFLAGS, &request);
    ::close(fd);
  }

 private:
  int home_ = -1;
  bool entered_ = false;
};

// A path that goes dead while the station only listens is a lost line in bounded time.
TEST(TcpPortLayerStalledServer, APathThatGoesDeadIsALostLine) {
  OwnNetwork network;
  if (!network.Entered()) GTEST_SKIP() << "needs a network namespace of its own (root)";
  bool lost = false;
  {
    testing::SilentListener listener;
    TcpPortLayer port;
    port.SetDeadPathLimits({1, 1, 1, 2000});
    port.SetOnLineLost([&](const std::string&) { lost = true; });
    ASSERT_TRUE(OpenPort(port, "tcp://127.0.0.1:" + std::to_string(listener.Port()), k115200));
    network.SetLoopbackUp(false);
    EXPECT_TRUE(SpinUntil([&] { return lost; }, 15000));
    EXPECT_FALSE(port.PortIsOpen());
  }
}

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
