/*
 * Runs the built program as a child process over the fixture's installation and judges it from
 * outside, by its exit code, journal, files, exported plan, replies on the pseudo-terminal and web
 * page. The serial tests keep one order: start, wait until the line is open, write frames, wait
 * for the exit, then read the journal, which the program no longer adds to. No signal is sent;
 * --quit-after or the command line itself ends the program.
 */
#include <gtest/gtest.h>

#include <QHostAddress>
#include <QImage>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "core/Cp1251.h"
#include "e2e/ProgramFixture.h"
#include "link/FrameSender.h"
#include "support/EventLoopWait.h"

namespace kvortel {
namespace {

using namespace std::chrono_literals;
using ProgramTest = testing::ProgramFixture;

TEST_F(ProgramTest, FramesScriptsRepliesMessagesAndMarkers) {
  Start({"--port", QString::fromStdString(line.SlaveName()), "--baud", "115200", "--quit-after",
         "6", "--export-plan", QString::fromStdString(dir.Path("plan.png"))});
  ASSERT_TRUE(WaitForPortOpen());

  // Garbage, a frame cut short (completed by the next six bytes), then whole frames.
  line.Write(std::string("noise\0\xFF", 7) +
             std::string("#\x05\x00\x09"
                         "abc",
                         7) +
             "zzzzzz");
  // One write carries three frames back to back, so the receiver has to split them by their sizes.
  // Of their scripts only PING's sends a reply.
  line.Write(BuildFrame(35, 5, "PING") + BuildFrame(35, 5, "ALARM") + BuildFrame(35, 5, "ON"));
  const std::string reply = BuildFrame(35, 5, "PONG \xEE\xEA");
  EXPECT_EQ(line.Read(reply.size(), 10s), reply);

  ASSERT_TRUE(program.waitForFinished(30000));
  EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(program.exitCode(), 0);

  // The header gave address 5, checksum 0 and size 9; abc and the six z's make up the 9 bytes.
  std::vector<std::string> expected = {"# 5 0 9 abczzzzzz"};  // the checksum as received
  // Inside this loop the name line is a journal string and hides the fixture's pseudo-terminal.
  for (const std::string& line : PingAlarmLines()) expected.push_back(line);
  expected.push_back(LogLine(5, "ON"));
  expected.push_back(Cp1251("On ON Объект 2"));
  EXPECT_EQ(JournalLines(), expected);
  EXPECT_EQ(dir.Read("Message.txt"), "1\r\n3\r\n\xD2\xF0\xE5\xE2\xEE\xE3\xE0\r\n");
  // The message script is a process of its own and may finish after the program, so its file gets
  // up to 2 s (100 times 20 ms).
  for (int i = 0; i < 100 && dir.Read("started").empty(); ++i) std::this_thread::sleep_for(20ms);
  EXPECT_EQ(dir.Read("started"), "0\n");  // Message.exe ran, without arguments

  const QImage plan(QString::fromStdString(dir.Path("plan.png")));
  // A missing or unreadable image has size 0 by 0 and stops the test here, before pixels are read.
  ASSERT_EQ(plan.size(), QSize(200, 200));
  // Object 1 stands at 120, 120 in objects.txt, so the sampled point is 137, 120; object 2 at 50,
  // 150 gives 28, 150.
  EXPECT_EQ(plan.pixel(120 + 17, 120), 0xFFFF0000U);  // the error ring of object 1
  EXPECT_EQ(plan.pixel(50 - 22, 150), 0xFF00FF00U);   // object 2 on: lime frame
  EXPECT_NE(dir.Read("Ini.ini").find("[Position]\r\nX="), std::string::npos);
}

TEST_F(ProgramTest, ABadDataFileIsReportedAndTheProgramGoesOn) {
  dir.Write("objects.txt", "2\r\n1~1~Boiler~x~120~\r\n");
  Start({"--port", QString::fromStdString(line.SlaveName()), "--quit-after", "4"});
  ASSERT_TRUE(WaitForPortOpen());
  line.Write(BuildFrame(35, 5, "PING"));  // still received (the scripts were never loaded)
  ASSERT_TRUE(program.waitForFinished(30000));
  EXPECT_EQ(program.exitCode(), 0);
  const std::vector<std::string> lines = JournalLines();
  // Guards the two index reads below; further journal lines are allowed.
  ASSERT_GE(lines.size(), 2U);
  EXPECT_EQ(lines[0], "'x' is not a valid integer value");
  EXPECT_EQ(lines[1], LogLine(5, "PING"));
}

TEST_F(ProgramTest, CommandLineErrorsAndHelp) {
  const struct {
    QStringList arguments;
    int exitCode;
  } cases[] = {{{"--help"}, 0},
               {{"--version"}, 0},
               {{"--bogus"}, 2},
               {{"--baud", "1234"}, 2},
               {{"--quit-after", "soon"}, 2},
               {{"stray"}, 2},
               {{"--mqtt", "broker:99999"}, 2},
               {{"--headless", "--demo"}, 2}};
  for (const auto& c : cases) {
    QProcess run;
    run.start(KVORTEL_PROGRAM, c.arguments);
    ASSERT_TRUE(run.waitForFinished(10000));
    EXPECT_EQ(run.exitCode(), c.exitCode) << c.arguments.join(' ').toStdString();
  }
}

// --demo serves its page too, on loopback: at 8080, or elsewhere when another program has that.
TEST_F(ProgramTest, TheDemoServesItsPage) {
  QTcpServer other;
  other.listen(QHostAddress::LocalHost, 8080);  // whoever has the port now, it is not the demo
  // The address is read from standard output, which the fixture's Start would forward to the
  // test's own output.
  program.setProcessChannelMode(QProcess::SeparateChannels);
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert("QT_QPA_PLATFORM", "offscreen");
  environment.insert("TMPDIR", QString::fromStdString(dir.Root().string()));  // its folder goes too
  program.setProcessEnvironment(environment);
  program.start(KVORTEL_PROGRAM, {"--demo", "--port", "/dev/kvortel-missing", "--quit-after", "5"});
  QByteArray output;
  const QByteArray announced = "Web page: http://127.0.0.1:";
  ASSERT_TRUE(testing::SpinUntil(
      [&] {
        output += program.readAllStandardOutput();
        // Output arrives in pieces; waiting for the newline keeps a half-received port number from
        // being parsed.
        return output.contains(announced) && output.endsWith('\n');
      },
      20000))
      << output.toStdString();
  const int at = output.indexOf(announced) + announced.size();
  const int port = output.mid(at, output.indexOf('/', at) - at).toInt();
  EXPECT_NE(port, 8080);
  QTcpSocket browser;
  browser.connectToHost(QHostAddress::LocalHost, port);
  browser.write("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
  QByteArray answer;
  testing::SpinUntil([&] {
    answer += browser.readAll();
    // A refused or closed connection ends the wait early, and the check below then fails on the
    // answer.
    return answer.contains("</html>") || browser.state() == QAbstractSocket::UnconnectedState;
  });
  EXPECT_TRUE(answer.startsWith("HTTP/1.1 200 OK\r\n")) << answer.left(200).toStdString();
  ASSERT_TRUE(program.waitForFinished(30000));
  EXPECT_EQ(program.exitCode(), 0);
}

TEST_F(ProgramTest, AMissingDeviceIsReportedOnStandardError) {
  // Start is not used because it forwards the channels, which would leave nothing to read from
  // standard error.
  program.setProcessChannelMode(QProcess::SeparateChannels);
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert("QT_QPA_PLATFORM", "offscreen");
  program.setProcessEnvironment(environment);
  program.setWorkingDirectory(QString::fromStdString(dir.Root().string()));
  program.start(KVORTEL_PROGRAM, {"--ini", QString::fromStdString(dir.Path("Ini.ini")), "--port",
                                  "/dev/kvortel-missing", "--quit-after", "1"});
  ASSERT_TRUE(program.waitForFinished(30000));
  EXPECT_EQ(program.exitCode(), 0);
  // Standard error carries the message in UTF-8, while the journal holds it in CP1251.
  EXPECT_TRUE(program.readAllStandardError().contains(
      QString::fromUtf8("Попытка открыть несуществующий COM-порт").toUtf8()));
}

}  // namespace
}  // namespace kvortel
