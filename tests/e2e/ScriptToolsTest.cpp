#include <gtest/gtest.h>

#include <QProcess>
#include <string>

#include "e2e/ProgramFixture.h"

namespace kvortel {
namespace {

using ScriptToolsTest = testing::ProgramFixture;

// --check and --replay from the command line: their exit statuses and output streams, without
// any display.
TEST_F(ScriptToolsTest, CheckAndReplayFromTheCommandLine) {
  const auto run = [&](const QStringList& arguments, std::string* out = nullptr) {
    QProcess tool;
    tool.setWorkingDirectory(QString::fromStdString(dir.Root().string()));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove("DISPLAY");
    environment.remove("QT_QPA_PLATFORM");
    tool.setProcessEnvironment(environment);
    tool.start(KVORTEL_PROGRAM, arguments);
    EXPECT_TRUE(tool.waitForFinished(30000));
    if (out != nullptr) *out = tool.readAllStandardOutput().toStdString();
    return tool.exitCode();
  };
  const QString ini = QString::fromStdString(dir.Path("Ini.ini"));
  std::string out;
  EXPECT_EQ(run({"--check", "--ini", ini}, &out), 0) << out;
  EXPECT_EQ(out, "no findings\n");

  dir.Write("scripts.txt", "1\r\nevent 5:PING#do 5:PONG;erorr_on O1~\r\n0\r\n");
  EXPECT_EQ(run({"--check", "--ini", ini}, &out), 1);
  EXPECT_EQ(out,
            "scripts.txt:2: warning: 'erorr_on' is not a script word and does nothing\n"
            "0 errors, 1 warning\n");
  EXPECT_EQ(run({"--check", "--port", "/dev/ttyS0"}), 2);
  EXPECT_EQ(run({"--trace"}), 2);

  dir.Write("recorded.log", "2026-12-16 10:00:00.250\t" + LogLine(5, "PING") + "\n");
  EXPECT_EQ(run({"--replay", QString::fromStdString(dir.Path("recorded.log")), "--ini", ini}, &out),
            0);
  EXPECT_EQ(out, "2026-12-16 10:00:00.250\tdo  do  5:PONG\n2026-12-16 10:00:00.250\t-> " +
                     LogLine(5, "PONG") + "\n");
  EXPECT_EQ(run({"--replay", QString::fromStdString(dir.Path("missing.log")), "--ini", ini}), 1);
}

}  // namespace
}  // namespace kvortel
