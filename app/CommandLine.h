#pragma once

#include <QStringList>
#include <cstdint>
#include <optional>
#include <string>

#include "web/WebUsers.h"

namespace kvortel {

// What the command line asks for; without options the program does only what its windows do.
struct CommandLine {
  std::string ini;        // --ini: the configuration file instead of Ini.ini beside the program
  std::string port;       // --port: open this device at start
  int baudRateIndex = 6;  // --baud, as the index into the rate table (9600 by default)
  std::string log;        // --log: the journal file
  std::optional<int> quitAfterMs;  // --quit-after
  std::string exportPlan;          // --export-plan: the plan surface as PNG at the end
  std::string screenshot;          // --screenshot: the main window as PNG at the end
  bool demo = false;               // --demo
  bool headless = false;           // --headless: the station without windows, as a service
  std::string mqtt;                // --mqtt HOST[:PORT]: the broker instead of [MQTT] Host, Port
  bool check = false;              // --check: report the installation's findings and exit
  bool errorsOnly = false;         // --errors-only: with --check, fail on errors, not warnings
  std::string replay;              // --replay JOURNAL: the scripts over a recorded journal
  bool trace = false;              // --trace: with --replay, the script line of each action
  std::string web;      // --web ADDR:PORT: the web page's address instead of [Web] Listen
  std::string addUser;  // --add-user NAME: a user of the web page, password on stdin
  WebRole role = WebRole::kViewer;      // --role, with --add-user
  std::string removeUser;               // --remove-user NAME
  bool history = false;                 // --history: the history's changes as CSV
  std::optional<std::int64_t> sinceMs;  // --since, with --history: from this time on
  std::optional<std::int64_t> untilMs;  // --until, with --history: before this time
  std::string record;                   // --record O3|M2, with --history: this record only
  std::string historyImport;            // --history-import JOURNAL: an old journal into the history
};

// The program's exit statuses, as scripts around --check and --replay tell the cases apart.
enum ExitStatus : int {
  kExitSuccess = 0,    // no findings, the replay ran, the window or service ended normally
  kExitFindings = 1,   // --check found something
  kExitBadUsage = 2,   // an unknown option, a missing or empty value, options that conflict
  kExitCannotRun = 3,  // --check or --replay: the configuration or journal cannot be read, or the
                       // output cannot be written; --add-user, --remove-user: the users file
                       // cannot be read or written, or has no such user; --history: the history
                       // file cannot be read (or is off), or the output cannot be written
};

struct CommandLineParse {
  enum class Action { kRun, kHelp, kVersion, kError } action = Action::kRun;
  CommandLine options;
  std::string text;  // the help, the version or the error message (UTF-8)
};

CommandLineParse ParseCommandLine(const QStringList& arguments);

}  // namespace kvortel
