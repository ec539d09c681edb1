#include <gtest/gtest.h>
#include <signal.h>

#include <QProcess>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "core/Cp1251.h"
#include "e2e/ProgramFixture.h"
#include "link/FrameSender.h"
#include "support/Mosquitto.h"
#include "support/MqttWatcher.h"

namespace kvortel {
namespace {

using namespace std::chrono_literals;

class HeadlessTest : public testing::ProgramFixture {
 protected:
  // The service as systemd starts it: no display of any kind.
  void StartHeadless(const QStringList& extra) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* display : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
      environment.remove(display);
    }
    program.setProcessEnvironment(environment);
    program.setWorkingDirectory(QString::fromStdString(dir.Root().string()));
    program.setProcessChannelMode(QProcess::SeparateChannels);
    program.start(KVORTEL_PROGRAM,
                  QStringList{"--headless", "--ini", QString::fromStdString(dir.Path("Ini.ini")),
                              "--log", QString::fromStdString(dir.Path("journal.log"))} +
                      extra);
    ASSERT_TRUE(program.waitForStarted(10000));
  }

  // Never to process 0, which is the whole group: the test itself.
  void Signal(int number) {
    ASSERT_EQ(program.state(), QProcess::Running);
    ::kill(static_cast<pid_t>(program.processId()), number);
  }

  std::string Reply(const std::string& text) {
    line.Write(BuildFrame(35, 5, text));
    return line.Read(BuildFrame(35, 5, "PONG \xEE\xEA").size(), 10s);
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

}  // namespace
}  // namespace kvortel
