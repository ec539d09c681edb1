// kvortel --history as a script runs it: the real program over a history file in the layout.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "HistoryReaderFixture.h"

namespace kvortel {
namespace {

// The rows come from the base fixture's Naming and Change, WriteIni puts settings beside them, and
// Run starts the program in that same folder, so the cases name their ini files without a path.
class HistoryCsvProgramTest : public HistoryFileFixture {
 protected:
  struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
  };

  void WriteIni(const std::string& name, const std::string& text) {
    std::ofstream(folder_ + "/" + name) << text;
  }

  // In UTC, so that the times written are known; standard error kept in a file.
  Outcome Run(const std::string& arguments) {
    // The arguments reach the shell as they are, so a case can carry its own quotes, as around
    // '2025-03-01 01:30', or a redirection. The folder and program path must not contain a single
    // quote.
    std::string command = "cd '";
    command += folder_;
    command += "' && TZ=UTC0 '" KVORTEL_PROGRAM "' --history ";
    command += arguments;
    command += " 2>'";
    command += folder_;
    command += "/err.txt'";
    Outcome outcome;
    std::FILE* program = ::popen(command.c_str(), "r");
    char buffer[4096];
    // Read to the end before pclose: closing the pipe early could end the program with SIGPIPE and
    // change its status.
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, program)) > 0;) {
      outcome.out.append(buffer, got);
    }
    const int status = ::pclose(program);
    // An ending by a signal gives -1, which no case expects.
    outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::ifstream err(folder_ + "/err.txt");
    outcome.err.assign(std::istreambuf_iterator<char>(err), {});
    return outcome;
  }
};

constexpr std::int64_t kMarch = 1740787200000;  // 2025-03-01 00:00 UTC

TEST_F(HistoryCsvProgramTest, PrintsTheInstallationsHistoryWithItsExitStatuses) {
  const auto lamp = Naming('O', 3, 5, "Лампа, кухня");
  const auto pump = Naming('M', 2, 7, "Насос");
  Change(kMarch, lamp, history_schema::kOn);
  Change(kMarch + 3600000, pump, history_schema::kError);
  Change(kMarch + 7200000, lamp, 0);
  // The history beside the journal, as the station keeps it by default.
  WriteIni("Ini.ini", "[Log]\nFile=journal.log\n");
  WriteIni("Off.ini", "[History]\nFile=\n");
  WriteIni("Elsewhere.ini", "[History]\nFile=none/history.sqlite\n");
  const std::string header = "time,record,code,name,on,error,warning\n";

  // A span starts with the state already in force: at 01:30 the lamp is still on from 00:00, so
  // that row comes first, with its own time. The end is exclusive: --until 01:00 leaves out the
  // pump's change at exactly 01:00.
  const struct {
    const char* arguments;
    int status;
    std::string out;
    const char* err;  // a part of standard error
  } cases[] = {
      {"--ini Ini.ini", 0,
       header + "2025-03-01 00:00:00.000,O3,5,\"Лампа, кухня\",1,0,0\n" +
           "2025-03-01 01:00:00.000,M2,7,Насос,0,1,0\n" +
           "2025-03-01 02:00:00.000,O3,5,\"Лампа, кухня\",0,0,0\n",
       ""},
      {"--ini Ini.ini --since '2025-03-01 01:30' --record O3", 0,
       header + "2025-03-01 00:00:00.000,O3,5,\"Лампа, кухня\",1,0,0\n" +
           "2025-03-01 02:00:00.000,O3,5,\"Лампа, кухня\",0,0,0\n",
       ""},
      {"--ini Ini.ini --until 2025-03-01T01:00 --record M2", 0, header, ""},
      {"--ini Off.ini", 3, "", "the history is off"},
      {"--ini Elsewhere.ini", 3, "", "none/history.sqlite"},
      {"--ini Missing.ini", 3, "", "Missing.ini"},
      {"--ini Ini.ini --since 2025-02-30", 2, "", "--since: '2025-02-30' is not a local time"},
      {"--ini Ini.ini --record O", 2, "", "--record: 'O' is not a record"},
  };
  for (const auto& c : cases) {
    const Outcome outcome = Run(c.arguments);
    EXPECT_EQ(outcome.status, c.status) << c.arguments << ": " << outcome.err;
    EXPECT_EQ(outcome.out, c.out) << c.arguments;
    // An empty part is found in any text, so those cases do not check standard error.
    EXPECT_NE(outcome.err.find(c.err), std::string::npos) << c.arguments << ": " << outcome.err;
  }
  // The redirection takes the place of the pipe, so the status alone shows the failed write.
  EXPECT_EQ(Run("--ini Ini.ini > /dev/full").status, 3) << "output that cannot be written";
}

}  // namespace
}  // namespace kvortel
