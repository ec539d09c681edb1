#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "e2e/ProgramFixture.h"
#include "link/FrameSender.h"
#include "support/EventLoopWait.h"

namespace kvortel {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The service as systemd runs it: the notify protocol, logrotate's signal, the reload's check.
class ServiceTest : public testing::ProgramFixture {
 protected:
  void PingGetsPong() {
    line.Write(BuildFrame(35, 5, "PING"));
    const std::string pong = BuildFrame(35, 5, "PONG \xEE\xEA");
    ASSERT_EQ(line.Read(pong.size(), 10s), pong);
  }

  void Terminate() {
    Signal(SIGTERM);
    ASSERT_TRUE(program.waitForFinished(10000));
    EXPECT_EQ(program.exitCode(), 0);
  }
};

// systemd's side of sd_notify: a datagram socket whose path the service gets in NOTIFY_SOCKET.
class NotifySocket {
 public:
  explicit NotifySocket(const std::string& path) {
    fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      throw std::runtime_error("notify socket: " + std::string(std::strerror(errno)));
    }
  }
  NotifySocket(const NotifySocket&) = delete;
  NotifySocket& operator=(const NotifySocket&) = delete;
  ~NotifySocket() { ::close(fd_); }

  // The messages that came until `done` holds for them, or the time is up.
  template <typename Done>
  std::vector<std::string> ReadUntil(Done done, std::chrono::seconds bound = 20s) {
    const auto end = Clock::now() + bound;
    while (!done(messages_) && Clock::now() < end) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      char buffer[4096];
      const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
      if (n > 0) messages_.emplace_back(buffer, static_cast<std::size_t>(n));
    }
    return messages_;
  }

 private:
  int fd_ = -1;
  std::vector<std::string> messages_;
};

int Count(const std::vector<std::string>& messages, const std::string& message) {
  return static_cast<int>(std::count(messages.begin(), messages.end(), message));
}

// Ready once the station runs, the line's state as it changes, and the watchdog pinged from the
// event loop more often than WATCHDOG_USEC, for the process named in WATCHDOG_PID.
TEST_F(ServiceTest, TellsSystemdItIsReadyTheLinesStateAndPingsTheWatchdog) {
  NotifySocket systemd(dir.Path("notify"));
  QProcessEnvironment environment;
  environment.insert("NOTIFY_SOCKET", QString::fromStdString(dir.Path("notify")));
  environment.insert("WATCHDOG_USEC", "400000");
  const std::string link = dir.Path("line");
  StartHeadless({"--port", QString::fromStdString(link), "--baud", "115200"}, environment,
                "WATCHDOG_PID=$$; export WATCHDOG_PID");
  const std::string reconnecting = "STATUS=line lost, reconnecting: " + link;
  const std::string ready = "READY=1\n" + reconnecting;
  auto messages = systemd.ReadUntil([&](const auto& m) { return Count(m, ready) > 0; });
  ASSERT_EQ(Count(messages, ready), 1) << ::testing::PrintToString(messages);

  std::filesystem::create_symlink(line.SlaveName(), link);
  ASSERT_TRUE(WaitForPortOpen());
  PingGetsPong();
  const std::string open = "STATUS=line open: " + link;
  const auto pings = [&](const auto& m) {
    return Count(m, open) > 0 && Count(m, "WATCHDOG=1") >= 5;
  };
  messages = systemd.ReadUntil(pings);
  EXPECT_TRUE(pings(messages)) << ::testing::PrintToString(messages);

  Terminate();
  messages = systemd.ReadUntil([](const auto& m) { return Count(m, "STOPPING=1") > 0; });
  EXPECT_EQ(Count(messages, "STOPPING=1"), 1);
  for (const std::string& message : messages) {
    EXPECT_TRUE(message == reconnecting || message == ready || message == open ||
                message == "WATCHDOG=1" || message == "STOPPING=1")
        << message;
  }
}

// systemd's SIGTERM while the line is still opening (a serial server that accepts and never
// negotiates): the service ends at once.
TEST_F(ServiceTest, EndsOnTerminateWhileTheLineIsOpening) {
  QTcpServer server;
  ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
  StartHeadless({"--port", "rfc2217://127.0.0.1:" + QString::number(server.serverPort())});
  ASSERT_TRUE(testing::SpinUntil([&] { return server.hasPendingConnections(); }, 20000));
  Terminate();
}

// logrotate moves journal.log to journal.log.1 and sends SIGUSR1 (a reload's SIGHUP does the
// same): the lines before are in the moved file, the lines after in a new journal.log, and no line
// is lost or written twice.
TEST_F(ServiceTest, ReopensTheJournalAfterARotation) {
  for (const int number : {SIGUSR1, SIGHUP}) {
    SCOPED_TRACE(number);
    std::filesystem::remove(dir.Path("journal.log"));
    std::filesystem::remove(dir.Path("journal.log.1"));
    StartHeadless({"--port", QString::fromStdString(line.SlaveName()), "--baud", "115200"});
    ASSERT_TRUE(WaitForPortOpen());
    for (int i = 0; i < 10; ++i) PingGetsPong();
    std::filesystem::rename(dir.Path("journal.log"), dir.Path("journal.log.1"));
    Signal(number);
    for (int i = 0; i < 10; ++i) PingGetsPong();
    Terminate();

    std::vector<std::string> lines = JournalLines("journal.log.1");
    const std::vector<std::string> after = JournalLines("journal.log");
    EXPECT_GE(after.size(), 2U) << "nothing reached a new journal.log";
    lines.insert(lines.end(), after.begin(), after.end());
    std::vector<std::string> expected;
    for (int i = 0; i < 20; ++i) {
      expected.push_back(PingAlarmLines()[0]);
      expected.push_back(PingAlarmLines()[1]);
    }
    EXPECT_EQ(lines, expected);
  }
}

// systemctl reload runs --check --errors-only first: warnings are no reason to refuse a reload,
// errors are; plain --check fails on either.
TEST_F(ServiceTest, CheckingForErrorsOnlyPassesWarnings) {
  const struct {
    std::string scripts;
    int status;
    int errorsOnlyStatus;
  } cases[] = {
      {"1\r\nevent 5:PING#do 5:PONG~\r\n0\r\n", 0, 0},
      {"1\r\nevent 5:PING#do 5:PONG;frobnicate~\r\n0\r\n", 1, 0},
      {"1\r\ntime 0:x:5#do 5:PONG~\r\n0\r\n", 1, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.scripts);
    dir.Write("scripts.txt", c.scripts);
    for (const bool errorsOnly : {false, true}) {
      QProcess check;
      check.setWorkingDirectory(QString::fromStdString(dir.Root().string()));
      QStringList arguments{"--check", "--ini", QString::fromStdString(dir.Path("Ini.ini"))};
      if (errorsOnly) arguments << "--errors-only";
      check.start(KVORTEL_PROGRAM, arguments);
      ASSERT_TRUE(check.waitForFinished(10000));
      EXPECT_EQ(check.exitCode(), errorsOnly ? c.errorsOnlyStatus : c.status)
          << check.readAllStandardOutput().toStdString();
    }
  }
}

}  // namespace
}  // namespace kvortel
