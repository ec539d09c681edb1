#include <gtest/gtest.h>
#include <signal.h>

#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/Cp1251.h"
#include "e2e/ProgramFixture.h"
#include "link/FrameSender.h"
#include "support/EventLoopWait.h"
#include "support/LoopbackPort.h"
#include "support/Mosquitto.h"
#include "support/MqttWatcher.h"

namespace kvortel {
namespace {

using namespace std::chrono_literals;

class HeadlessTest : public testing::ProgramFixture {
 protected:
  std::string Reply(const std::string& text) { return Reply(line, text); }
  static std::string Reply(const testing::PseudoTerminal& pty, const std::string& text) {
    pty.Write(BuildFrame(35, 5, text));
    return pty.Read(BuildFrame(35, 5, "PONG \xEE\xEA").size(), 10s);
  }

  // The device plugged in: a new pseudo-terminal behind the name the service was given.
  std::unique_ptr<testing::PseudoTerminal> PlugIn() {
    auto pty = std::make_unique<testing::PseudoTerminal>();
    std::filesystem::create_symlink(pty->SlaveName(), dir.Path("line"));
    return pty;
  }
  void Unplug(std::unique_ptr<testing::PseudoTerminal>& pty) {
    pty.reset();
    std::filesystem::remove(dir.Path("line"));
  }

  bool Journaled(const std::string& text) const {
    for (int i = 0; i < 1000; ++i) {
      if (dir.Read("journal.log").find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }

  // The service on a device that is missing at start, then plugged in, pulled out and plugged in
  // again; a PING is answered after each plugging in. Ends it with SIGTERM.
  void RunThroughMissingAndLostLine(const QString& shell) {
    StartHeadless({"--port", QString::fromStdString(dir.Path("line")), "--baud", "115200"}, {},
                  shell);
    ASSERT_TRUE(Journaled(Cp1251("Попытка открыть несуществующий COM-порт")));
    auto pty = PlugIn();
    ASSERT_TRUE(WaitForPortOpen(*pty, 10s));
    EXPECT_EQ(Reply(*pty, "PING"), BuildFrame(35, 5, "PONG \xEE\xEA"));
    std::this_thread::sleep_for(300ms);  // the reply's send is over before the device goes
    Unplug(pty);
    ASSERT_TRUE(Journaled(Cp1251("Потеряна связь с COM-портом, порт закрыт")));
    pty = PlugIn();
    ASSERT_TRUE(WaitForPortOpen(*pty, 10s));
    EXPECT_EQ(Reply(*pty, "PING"), BuildFrame(35, 5, "PONG \xEE\xEA"));
    Signal(SIGTERM);
    ASSERT_TRUE(program.waitForFinished(10000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
    const std::string missing =
        dir.Path("line") + ": " + Cp1251("Попытка открыть несуществующий COM-порт");
    const std::string restored = Cp1251("Связь с портом восстановлена: ") + dir.Path("line");
    const std::string lost = Cp1251("Потеряна связь с COM-портом, порт закрыт");
    const std::string ping = PingAlarmLines()[0];
    const std::string pong = PingAlarmLines()[1];
    EXPECT_EQ(JournalLines(), (std::vector<std::string>{missing, restored, ping, pong, lost,
                                                        restored, ping, pong}));
  }
};

// Frames, scripts and the journal as in the window, then a reload on SIGHUP and a clean end on
// SIGTERM.
TEST_F(HeadlessTest, ServesTheLineReloadsOnHangUpAndEndsOnTerminate) {
  StartHeadless({"--port", QString::fromStdString(line.SlaveName()), "--baud", "115200"});
  ASSERT_TRUE(WaitForPortOpen());
  EXPECT_EQ(Reply("PING"), BuildFrame(35, 5, "PONG \xEE\xEA"));
  line.Write(BuildFrame(35, 5, "ALARM"));
  for (int i = 0; i < 500 && dir.Read("Message.txt").empty(); ++i) {
    std::this_thread::sleep_for(10ms);  // handled before the scripts change under it
  }

  dir.Write("scripts.txt", "1\r\nevent 5:PING#do 5:RELOADED~\r\n0\r\n");
  Signal(SIGHUP);
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(Reply("PING"), BuildFrame(35, 5, "RELOADED"));

  Signal(SIGTERM);
  ASSERT_TRUE(program.waitForFinished(10000));
  EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(program.exitCode(), 0);
  EXPECT_EQ(program.readAllStandardError().toStdString(), "");
  std::vector<std::string> expected = PingAlarmLines();
  expected.push_back(LogLine(5, "PING"));
  expected.push_back("do  do  5:RELOADED");
  EXPECT_EQ(JournalLines(), expected);
  EXPECT_EQ(dir.Read("Message.txt"), "1\r\n3\r\n\xD2\xF0\xE5\xE2\xEE\xE3\xE0\r\n");
  EXPECT_EQ(dir.Read("Ini.ini").find("[Position]"), std::string::npos);  // no window, no place
}

// Errors go to standard error and the journal, and the service goes on: a data file that does
// not load, a line that cannot be opened yet.
TEST_F(HeadlessTest, ErrorsGoToStandardErrorAndTheJournal) {
  dir.Write("objects.txt", "2\r\n1~1~Boiler~x~120~\r\n");
  StartHeadless({"--port", "/dev/kvortel-missing"});
  std::this_thread::sleep_for(1500ms);
  Signal(SIGINT);
  ASSERT_TRUE(program.waitForFinished(10000));
  EXPECT_EQ(program.exitCode(), 0);
  EXPECT_EQ(program.readAllStandardError().toStdString(),
            "kvortel: 'x' is not a valid integer value\n"
            "kvortel: /dev/kvortel-missing: Попытка открыть несуществующий COM-порт\n");
  EXPECT_EQ(JournalLines(),
            (std::vector<std::string>{
                "'x' is not a valid integer value",
                "/dev/kvortel-missing: " + Cp1251("Попытка открыть несуществующий COM-порт")}));
}

// systemd's journal is the service's standard error: it hears of the line's restoration as it
// heard of its loss.
TEST_F(HeadlessTest, TheLinesLossesAndRestorationsGoToStandardError) {
  RunThroughMissingAndLostLine({});
  const std::string line = dir.Path("line");
  EXPECT_EQ(program.readAllStandardError().toStdString(),
            "kvortel: " + line +
                ": Попытка открыть несуществующий COM-порт\n"
                "kvortel: Связь с портом восстановлена: " +
                line +
                "\n"
                "kvortel: Потеряна связь с COM-портом, порт закрыт\n"
                "kvortel: Связь с портом восстановлена: " +
                line + "\n");
}

// Started with standard input, output and error closed, the service's own files and sockets must
// not take their numbers: an error written to "standard error" would land in one of them.
TEST_F(HeadlessTest, ServesWithTheStandardDescriptorsClosed) {
  RunThroughMissingAndLostLine("exec 0<&- 1>&- 2>&-");
}

// Without its configuration the service would run idle and look healthy: it ends with status 1
// and says why, whether the file was named or looked for beside the program.
TEST_F(HeadlessTest, AMissingConfigurationEndsIt) {
  std::filesystem::create_directory(dir.Path("bin"));
  std::filesystem::copy_file(KVORTEL_PROGRAM, dir.Path("bin/kvortel"));
  std::filesystem::create_directory(dir.Path("folder.ini"));
  const struct {
    std::string program;
    QStringList arguments;
    std::string ini;
    std::string why;
  } cases[] = {
      {KVORTEL_PROGRAM,
       {"--ini", QString::fromStdString(dir.Path("missing.ini"))},
       dir.Path("missing.ini"),
       "File not found"},
      {KVORTEL_PROGRAM,
       {"--ini", QString::fromStdString(dir.Path("folder.ini"))},
       dir.Path("folder.ini"),
       "File access denied"},
      {dir.Path("bin/kvortel"), {}, dir.Path("bin/Ini.ini"), "File not found"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ini);
    QProcess service;
    service.setWorkingDirectory(QString::fromStdString(dir.Root().string()));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove("QT_QPA_PLATFORM");
    service.setProcessEnvironment(environment);
    service.start(QString::fromStdString(c.program),
                  QStringList{"--headless", "--log", QString::fromStdString(dir.Path("j.log"))} +
                      c.arguments);
    ASSERT_TRUE(service.waitForFinished(10000)) << "still running";
    EXPECT_EQ(service.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(service.exitCode(), 1);
    EXPECT_EQ(service.readAllStandardError().toStdString(),
              "kvortel: Configuration '" + c.ini + "': " + c.why + "\n");
    if (service.state() != QProcess::NotRunning) service.kill();
    service.waitForFinished(10000);
  }
}

// The service on a broker: online once connected, and the broker's "offline" when it is killed.
TEST_F(HeadlessTest, AKilledServiceIsOfflineOnTheBroker) {
  testing::Mosquitto broker;
  testing::Watcher watcher(broker);
  StartHeadless({"--port", QString::fromStdString(line.SlaveName()), "--mqtt",
                 QString::fromStdString("127.0.0.1:" + std::to_string(broker.Port()))});
  ASSERT_TRUE(watcher.Sees("kvortel/status", "online", 10000));
  ASSERT_TRUE(WaitForPortOpen());
  line.Write(BuildFrame(35, 5, "PING"));
  EXPECT_TRUE(watcher.Sees(
      "kvortel/frame/out",
      R"({"address":5,"checksum":)" +
          std::to_string(static_cast<unsigned char>(BuildFrame(35, 5, "PONG \xEE\xEA")[2])) +
          R"(,"size":7,"text":"PONG ок","hex":"504f4e4720eeea"})"));
  program.kill();
  ASSERT_TRUE(program.waitForFinished(10000));
  EXPECT_TRUE(watcher.Sees("kvortel/status", "offline", 10000));
}

// The web page's address on standard error and in the journal, and the page served there; an
// address another program holds is told once, and the station goes on serving the line.
class HeadlessWebTest : public HeadlessTest, public ::testing::WithParamInterface<bool> {};

TEST_P(HeadlessWebTest, TellsThePagesAddressOrWhyThereIsNone) {
  const bool taken = GetParam();
  QTcpServer other;
  const std::uint16_t port = testing::FreeLoopbackPort();
  if (taken) {
    ASSERT_TRUE(other.listen(QHostAddress::LocalHost, port));
  }
  const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/";
  StartHeadless({"--port", QString::fromStdString(line.SlaveName()), "--web",
                 QString::fromStdString("127.0.0.1:" + std::to_string(port))});
  ASSERT_TRUE(WaitForPortOpen());
  EXPECT_EQ(Reply("PING"), BuildFrame(35, 5, "PONG \xEE\xEA"));
  const std::string told = taken ? "Web: cannot listen on " + url + ": " : "Web: " + url;
  EXPECT_TRUE(Journaled(told));

  QTcpSocket browser;
  browser.connectToHost(QHostAddress::LocalHost, port);
  browser.write("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
  QByteArray answer;
  testing::SpinUntil(
      [&] {
        answer += browser.readAll();
        return answer.contains("</html>") || browser.state() == QAbstractSocket::UnconnectedState;
      },
      2000);
  // Without users, this machine's visitor is the operator; another program's port is not ours.
  EXPECT_EQ(answer.startsWith("HTTP/1.1 200 OK\r\n"), !taken) << answer.left(200).toStdString();

  Signal(SIGTERM);
  ASSERT_TRUE(program.waitForFinished(10000));
  EXPECT_EQ(program.exitCode(), 0);
  const std::string errors = program.readAllStandardError().toStdString();
  EXPECT_EQ(errors.rfind("kvortel: " + told, 0), 0u) << errors;
  EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
}

INSTANTIATE_TEST_SUITE_P(FreeOrTaken, HeadlessWebTest, ::testing::Bool());

}  // namespace
}  // namespace kvortel
