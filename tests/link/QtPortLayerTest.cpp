/*
 * Runs the real port layer against a pseudo-terminal, whose master side plays the remote device.
 * The fixture chains port, receiver and link, so bytes written to the master come back as log
 * lines once the event loop runs, and frames sent through the port can be read from the master.
 * The checks on received data therefore wait with SpinUntil first. A separate test uses a sender
 * thread and a slow handler to check flow control, and the last one checks the order of the port
 * list.
 */
#include "link/QtPortLayer.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <atomic>
#include <chrono>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/Cp1251.h"
#include "core/Error.h"
#include "link/FrameReceiver.h"
#include "link/FrameSender.h"
#include "link/PortControl.h"
#include "link/PortList.h"
#include "link/PortMessages.h"
#include "link/SerialLink.h"
#include "support/EventLoopWait.h"
#include "support/PseudoTerminal.h"
#include "support/RecordingLog.h"

namespace kvortel {
namespace {

using namespace std::chrono_literals;
using testing::ErrorOf;
using testing::PseudoTerminal;
using testing::RecordingLog;
using testing::SpinUntil;
namespace msg = port_messages;

class QtPortLayerTest : public ::testing::Test {
 protected:
  QtPortLayerTest() {
    receiver.SetOnFrame([this] { ++frames; });
  }

  // Declared first and so destroyed last: the port goes while its terminal still exists.
  PseudoTerminal line;
  QtPortLayer port;
  RecordingLog log;
  FrameReceiver receiver{port, log};
  std::vector<std::string> reports;
  int frames = 0;
  // Runs the work unguarded, so an exception from it is not swallowed here.
  SerialLink link{port, receiver, [](const std::function<void()>& work) { work(); },
                  [this](const std::string& message) { reports.push_back(message); }};
};

TEST_F(QtPortLayerTest, FramesArriveWholeAndInOrder) {
  ASSERT_TRUE(OpenPort(port, line.SlaveName(), 14));  // 256000, a non-standard rate
  std::string stream;
  std::vector<std::string> expected;
  std::string text255;
  // The longest text a size byte can state, holding the byte values 0 to 254, '#' among them.
  for (int i = 0; i < 255; ++i) text255 += static_cast<char>(i);
  const std::string texts[] = {"ok",
                               "",
                               "#",
                               std::string(35, '#'),
                               text255,
                               std::string("\0\x80\xFF", 3),
                               "\xCF\xF0\xE8\xE2\xE5\xF2"};
  for (int round = 0; round < 20; ++round) {
    for (const std::string& text : texts) {
      // Runs from 35, the code of '#' itself, up to 282, which wraps to 26.
      const auto address = static_cast<std::uint8_t>(round * 13 + 35);
      const std::string frame = BuildFrame(35, address, text);
      stream += frame;
      expected.push_back("# " + std::to_string(address) + " " +
                         std::to_string(static_cast<unsigned char>(frame[2])) + " " +
                         std::to_string(text.size()) + " " + text);
    }
  }
  // A fixed seed makes the chunk lengths, 1 to 700 bytes, the same in each run; they cut the
  // frames at arbitrary places.
  std::mt19937 random(7);
  for (std::size_t at = 0; at < stream.size();) {
    const std::size_t chunk = std::min<std::size_t>(1 + random() % 700, stream.size() - at);
    line.Write(std::string_view(stream).substr(at, chunk));
    at += chunk;
    // The 140 frames come to 6600 bytes. Letting the port read between writes keeps the terminal
    // from having to buffer them all.
    QCoreApplication::processEvents();
  }
  ASSERT_TRUE(SpinUntil([&] { return log.lines.size() >= expected.size(); }));
  EXPECT_EQ(log.lines, expected);
  EXPECT_EQ(frames, static_cast<int>(expected.size()));
  EXPECT_TRUE(reports.empty());
}

TEST_F(QtPortLayerTest, SentFramesArriveByteExact) {
  ASSERT_TRUE(OpenPort(port, line.SlaveName(), 6));
  // 304 characters, so the size byte wraps to 48 while the whole text is sent.
  const std::string text = std::string("\0#\x80\xFF", 4) + std::string(300, 'z');
  SendFrame(port, 35, 2, "ok");
  SendFrame(port, 0x41, 255, text);
  const std::string expected = BuildFrame(35, 2, "ok") + BuildFrame(0x41, 255, text);
  EXPECT_EQ(line.Read(expected.size(), 3s), expected);
  EXPECT_TRUE(reports.empty());  // refused modem lines are no lost line
}

TEST_F(QtPortLayerTest, BytesWaitingBeforeTheOpeningAreDropped) {
  line.Write(BuildFrame(35, 1, "stale"));
  ASSERT_TRUE(OpenPort(port, line.SlaveName(), 6));
  line.Write(BuildFrame(35, 2, "fresh"));
  ASSERT_TRUE(SpinUntil([&] { return !log.lines.empty(); }));
  // Gives a stale frame arriving late the time to show up in the log.
  SpinUntil([] { return false; }, 100);
  const std::string checksum = std::to_string(FrameChecksum(35, 2, "fresh"));
  EXPECT_EQ(log.lines, std::vector<std::string>{"# 2 " + checksum + " 5 fresh"});
}

TEST_F(QtPortLayerTest, OperatorMessagesForEachFailure) {
  EXPECT_EQ(ErrorOf([&] { OpenPort(port, "/dev/kvortel-no-such-port", 6); }), msg::kNoSuchPort);
  EXPECT_FALSE(port.PortIsOpen());
  EXPECT_EQ(ErrorOf([&] { OpenPort(port, "/dev/null", 6); }), msg::kSetCommState);  // no tty
  EXPECT_EQ(ErrorOf([&] { OpenPort(port, "/", 6); }), msg::kSetupComm);  // any other failure
  EXPECT_FALSE(port.PortIsOpen());
  EXPECT_EQ(ErrorOf([&] { port.PortSetRts(true); }), msg::kEscapeCommFunction);
  EXPECT_EQ(ErrorOf([&] { port.PortWrite("x"); }), msg::kWriteError);
  EXPECT_EQ(ErrorOf([&] { port.PortRead(1); }), msg::kReadError);

  ASSERT_TRUE(OpenPort(port, line.SlaveName(), 6));
  EXPECT_EQ(ErrorOf([&] { port.SetPort("/dev/ttyS0"); }), msg::kPortChangedWhileOpen);
  EXPECT_EQ(port.Port(), line.SlaveName());
  // A second layer on the same device, while the first still holds it.
  QtPortLayer other;
  EXPECT_EQ(ErrorOf([&] { OpenPort(other, line.SlaveName(), 6); }), msg::kPortBusy);
  EXPECT_TRUE(ClosePort(port));
  EXPECT_TRUE(ClosePort(port));  // closing a closed port is fine
}

TEST_F(QtPortLayerTest, AnUnpluggedLineIsClosedAndReportedOnce) {
  ASSERT_TRUE(OpenPort(port, line.SlaveName(), 6));
  line.Write(std::string("#\x01\x00", 3));
  // Three bytes in, the receiver waits for the size; the loss must drop this half frame, or the
  // first bytes of the next line would be taken as its rest.
  ASSERT_TRUE(SpinUntil([&] { return receiver.FramePos() == 4; }));
  line.CloseMaster();
  ASSERT_TRUE(SpinUntil([&] { return !reports.empty(); }));
  SpinUntil([] { return false; }, 300);  // later errors must not report again
  EXPECT_EQ(reports, std::vector<std::string>{Cp1251(msg::kLineLost)});
  EXPECT_FALSE(port.PortIsOpen());
  EXPECT_EQ(receiver.FramePos(), 0);

  PseudoTerminal replacement;  // the adapter plugged in again
  ASSERT_TRUE(OpenPort(port, replacement.SlaveName(), 6));
  replacement.Write(BuildFrame(35, 3, "back"));
  EXPECT_TRUE(SpinUntil([&] { return !log.lines.empty(); }));
}

// A handler that runs a nested event loop (a modal window) leaves later bytes waiting. Meanwhile
// the line's own buffers hold the sender back instead of our memory filling up, and once the
// handler returns every byte arrives, in order.
TEST(QtPortLayerFlowTest, ASenderFasterThanTheHandlerIsHeldBackAndLosesNothing) {
  PseudoTerminal line;
  QtPortLayer port;
  // 16 MiB, far beyond the 1 MiB limit checked below, so an unbounded read-ahead would show.
  std::string stream(16U << 20, '\0');
  std::mt19937 random(11);
  for (char& c : stream) c = static_cast<char>(random());

  // Shared between the sender thread and the event loop's thread, hence atomic.
  std::atomic<std::size_t> sent{0};
  std::atomic<bool> sending{true};
  std::atomic<std::int64_t> lastProgressMs{0};
  QElapsedTimer clock;
  clock.start();
  std::size_t sentWhileNested = 0;
  std::string received;
  port.SetOnRxChar([&](std::size_t) {
    // Takes one character per call; the first call alone goes on into the nested loop.
    received += port.PortRead(1);
    if (received.size() != 1) return;
    // The nested loop ends once the sender has been stalled for a while.
    while (clock.elapsed() - lastProgressMs < 300 && clock.elapsed() < 20000)
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    sentWhileNested = sent;
    sending = false;
  });
  ASSERT_TRUE(OpenPort(port, line.SlaveName(), 14));
  std::thread sender([&] {
    while (sending && sent < stream.size()) {
      const ssize_t n = ::write(line.MasterFd(), stream.data() + sent,
                                std::min<std::size_t>(4096, stream.size() - sent));
      if (n <= 0) return;
      sent += static_cast<std::size_t>(n);
      lastProgressMs = clock.elapsed();
    }
  });
  SpinUntil([&] { return !sending && received.size() >= sent; }, 30000);
  sending = false;
  sender.join();
  // A write under way when sending was cleared may still have raised sent, so its bytes are
  // collected after the join.
  SpinUntil([&] { return received.size() >= sent; });

  EXPECT_LT(sentWhileNested, 1U << 20);  // the kernel's buffers plus our read-ahead
  EXPECT_EQ(received.size(), sent.load());
  // Compared as a plain truth value, so that a failure does not print megabytes.
  EXPECT_TRUE(received == stream.substr(0, sent));
}

TEST(PortListTest, ListsPortsSortedIgnoringCase) {
  const std::vector<std::string> ports = ListSerialPorts();
  // Holds for an empty list as well, so a machine without ports passes.
  EXPECT_TRUE(std::is_sorted(ports.begin(), ports.end(), [](const auto& a, const auto& b) {
    return QString::compare(QString::fromStdString(a), QString::fromStdString(b),
                            Qt::CaseInsensitive) < 0;
  }));
}

}  // namespace
}  // namespace kvortel
