#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>

#include <QProcess>
#include <chrono>
#include <filesystem>
#include <string>

#include "core/Error.h"
#include "e2e/ProgramFixture.h"
#include "web/WebUsers.h"

namespace kvortel {
namespace {

using namespace std::chrono_literals;

class ScriptToolsTest : public testing::ProgramFixture {
 protected:
  struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
  };

  // The tool as a script runs it: in the installation's folder, without any display. `output`,
  // when given, is the file standard output goes to; `input` is all of standard input.
  Outcome Run(const QStringList& arguments, const QString& output = {},
              const QByteArray& input = {}) {
    QProcess tool;
    tool.setWorkingDirectory(QString::fromStdString(dir.Root().string()));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove("DISPLAY");
    environment.remove("QT_QPA_PLATFORM");
    tool.setProcessEnvironment(environment);
    if (!output.isEmpty()) tool.setStandardOutputFile(output);
    tool.start(KVORTEL_PROGRAM, arguments);
    tool.write(input);
    tool.closeWriteChannel();
    EXPECT_TRUE(tool.waitForFinished(30000));
    return {tool.exitCode(), tool.readAllStandardOutput().toStdString(),
            tool.readAllStandardError().toStdString()};
  }

  QString Path(const std::string& name) const { return QString::fromStdString(dir.Path(name)); }
};

// --check and --replay from the command line: their output and exit statuses.
TEST_F(ScriptToolsTest, CheckAndReplayFromTheCommandLine) {
  const QString ini = Path("Ini.ini");
  Outcome outcome = Run({"--check", "--ini", ini});
  EXPECT_EQ(outcome.status, 0) << outcome.out;
  EXPECT_EQ(outcome.out, "no findings\n");

  dir.Write("scripts.txt", "1\r\nevent 5:PING#do 5:PONG;erorr_on O1~\r\n0\r\n");
  outcome = Run({"--check", "--ini", ini});
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.out,
            "scripts.txt:2: warning: 'erorr_on' is not a script word and does nothing\n"
            "0 errors, 1 warning\n");

  dir.Write("recorded.log", "2026-12-16 10:00:00.250\t" + LogLine(5, "PING") + "\n");
  outcome = Run({"--replay", Path("recorded.log"), "--ini", ini});
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(outcome.out, "2026-12-16 10:00:00.250\tdo  do  5:PONG\n2026-12-16 10:00:00.250\t-> " +
                             LogLine(5, "PONG") + "\n");
}

// An old journal into the history from the command line, beside the journal --log names, and
// back out as CSV: what the scripts did then, marked as nothing else would show but the file.
TEST_F(ScriptToolsTest, HistoryImportedFromAnOldJournal) {
  const QString ini = Path("Ini.ini");
  dir.Write("scripts.txt", "1\r\nevent 5:ON#on_on O2~\r\n0\r\n");
  dir.Write("old.log", "2026-12-16 10:00:00.250\t" + LogLine(5, "ON") + "\n");
  std::filesystem::create_directories(dir.Path("logs"));
  const QStringList where = {"--ini", ini, "--log", Path("logs/journal.log")};
  Outcome outcome = Run(QStringList{"--history-import", Path("old.log")} + where);
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_NE(outcome.out.find("2 entries of "), std::string::npos) << outcome.out;  // and a minute
  EXPECT_TRUE(std::filesystem::exists(dir.Path("logs/history.sqlite")));
  outcome = Run(QStringList{"--history-import", Path("old.log")} + where);
  EXPECT_NE(outcome.out.find("rows of an earlier import replaced"), std::string::npos)
      << outcome.out;

  outcome = Run(QStringList{"--history", "--record", "O2"} + where);
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(outcome.out,
            "time,record,code,name,on,error,warning\n"
            "2026-12-16 10:00:00.250,O2,2,Lamp,1,0,0\n");

  outcome = Run({"--history-import", Path("missing.log"), "--ini", ini});
  EXPECT_EQ(outcome.status, 3);
  EXPECT_NE(outcome.err.find("missing.log"), std::string::npos) << outcome.err;
  EXPECT_FALSE(std::filesystem::exists(dir.Path("history.sqlite")));
}

// A script tells a wrong path or a lost output (3) from findings (1) and from a mistyped command
// line (2), and learns why on standard error.
TEST_F(ScriptToolsTest, FailuresHaveTheirOwnStatusAndMessage) {
  const QString ini = Path("Ini.ini");
  dir.Write("recorded.log", "2026-12-16 10:00:00.250\t" + LogLine(5, "PING") + "\n");
  const QString journal = Path("recorded.log");
  const struct {
    QStringList arguments;
    QString output;
    int status;
    std::string message;
  } cases[] = {
      {{"--check", "--ini", Path("missing.ini")}, {}, 3, "missing.ini': File not found"},
      {{"--replay", journal, "--ini", Path("missing.ini")}, {}, 3, "missing.ini': File not found"},
      {{"--replay", Path("missing.log"), "--ini", ini}, {}, 3, "kvortel: "},
      {{"--check", "--ini", ini},
       "/dev/full",
       3,
       "kvortel: cannot write the output: No space left on device\n"},
      {{"--replay", journal, "--ini", ini},
       "/dev/full",
       3,
       "kvortel: cannot write the output: No space left on device\n"},
      {{"--check", "--port", "/dev/ttyS0"}, {}, 2, "--check does not take --port"},
      {{"--replay", journal, "--quit-after", "1"}, {}, 2, "--replay does not take --quit-after"},
      {{"--trace"}, {}, 2, "--trace goes with --replay"},
  };
  for (const auto& c : cases) {
    const Outcome outcome = Run(c.arguments, c.output);
    EXPECT_EQ(outcome.status, c.status) << c.arguments.join(' ').toStdString();
    EXPECT_NE(outcome.err.find(c.message), std::string::npos)
        << c.arguments.join(' ').toStdString() << ": " << outcome.err;
  }
}

// An empty journal name (an unset variable in a script) is a usage error: the live station it
// would otherwise start opens the line remembered in [Port] and rewrites Ini.ini. Here it could
// start (offscreen windows), so an ending within seconds with the line never opened is the proof.
TEST_F(ScriptToolsTest, AnEmptyJournalNameStartsNothing) {
  dir.Write("Ini.ini", dir.Read("Ini.ini") + "[Port]\r\nDevice=" + line.SlaveName() +
                           "\r\nBaud=9600\r\nOpen=1\r\n");
  const std::string iniBefore = dir.Read("Ini.ini");
  QProcess tool;
  tool.setWorkingDirectory(QString::fromStdString(dir.Root().string()));
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert("QT_QPA_PLATFORM", "offscreen");
  tool.setProcessEnvironment(environment);
  tool.start(KVORTEL_PROGRAM, {"--replay", "", "--ini", Path("Ini.ini")});
  ASSERT_TRUE(tool.waitForStarted(10000));
  bool opened = false;
  const auto end = std::chrono::steady_clock::now() + 10s;
  while (!opened && !tool.waitForFinished(10) && std::chrono::steady_clock::now() < end) {
    pollfd p{line.MasterFd(), 0, 0};
    opened = ::poll(&p, 1, 0) == 0 || (p.revents & POLLHUP) == 0;  // a hang-up: closed
  }
  const bool finished = tool.state() == QProcess::NotRunning;
  if (!finished) {
    tool.kill();
    tool.waitForFinished(10000);
  }
  EXPECT_TRUE(finished);
  EXPECT_FALSE(opened);
  EXPECT_EQ(tool.exitCode(), 2);
  EXPECT_NE(tool.readAllStandardError().toStdString().find("--replay needs a value"),
            std::string::npos);
  EXPECT_EQ(dir.Read("Ini.ini"), iniBefore);
}

// Users of the web page added and removed from the command line, the password read from standard
// input: the file beside Ini.ini is the owner's alone and its hash takes that password only.
TEST_F(ScriptToolsTest, WebUsersFromTheCommandLine) {
  const QString ini = Path("Ini.ini");
  Outcome outcome = Run({"--add-user", "anna", "--role", "operator", "--ini", ini}, {},
                        "correct horse\nnext line\n");
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  outcome = Run({"--add-user", "bob", "--ini", ini}, {}, "battery staple\r\n");
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  const std::string file = dir.Path("web-users");
  struct stat info {};
  ASSERT_EQ(::stat(file.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0600u);
  WebUsers users = WebUsers::Load(file);
  EXPECT_EQ(users.Verify("anna", "correct horse"), WebRole::kOperator);
  EXPECT_EQ(users.Verify("anna", "next line"), std::nullopt);
  EXPECT_EQ(users.Verify("anna", "battery staple"), std::nullopt);
  EXPECT_EQ(users.Verify("bob", "battery staple"), WebRole::kViewer);

  outcome = Run({"--remove-user", "anna", "--ini", ini});
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  users = WebUsers::Load(file);
  EXPECT_EQ(users.Find("anna"), nullptr);
  EXPECT_NE(users.Find("bob"), nullptr);
  EXPECT_EQ(outcome.err, "");
  // The last user removed: the page will let nobody in, and says so.
  outcome = Run({"--remove-user", "bob", "--ini", ini});
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_NE(outcome.err.find("the web page refuses everyone until a user is added"),
            std::string::npos)
      << outcome.err;
  EXPECT_THROW(WebUsers::LoadForPage(file), Error);
  outcome = Run({"--add-user", "bob", "--ini", ini}, {}, "battery staple\n");
  EXPECT_EQ(outcome.status, 0) << outcome.err;

  const struct {
    QStringList arguments;
    QByteArray input;
    int status;
    std::string message;
  } failures[] = {
      {{"--add-user", "carol", "--ini", ini}, "\n", 2, "the password is empty"},
      {{"--add-user", "carol", "--ini", ini}, "", 2, "the password is empty"},
      {{"--add-user", "carol", "--ini", Path("missing.ini")}, "pw\n", 3, "File not found"},
      {{"--remove-user", "anna", "--ini", ini}, "", 3, "there is no user 'anna'"},
  };
  for (const auto& c : failures) {
    outcome = Run(c.arguments, {}, c.input);
    EXPECT_EQ(outcome.status, c.status) << c.arguments.join(' ').toStdString();
    EXPECT_NE(outcome.err.find(c.message), std::string::npos) << outcome.err;
  }
  EXPECT_EQ(WebUsers::Load(file).Find("carol"), nullptr);
  // Found open to others, the file is left alone.
  ::chmod(file.c_str(), 0644);
  outcome = Run({"--add-user", "carol", "--ini", ini}, {}, "pw\n");
  EXPECT_EQ(outcome.status, 3);
  EXPECT_NE(outcome.err.find("(chmod 600)"), std::string::npos) << outcome.err;
}

}  // namespace
}  // namespace kvortel
