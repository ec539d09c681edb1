/*
 * Checks how the arguments of a program start become an action, an error text and a set of
 * options. The tests walk through tables: a row holds the arguments and what must come of them,
 * and one helper parses it. A refused row is checked by the action and a piece of its text, an
 * accepted one by the action and the options it filled in. The history test also depends on its
 * surroundings: it sets the process time zone to UTC before parsing, because its times are local
 * ones.
 */
#include "app/CommandLine.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <time.h>

#include <cstdint>
#include <optional>
#include <string>

namespace kvortel {
namespace {

// The program's name goes in front, as in a real argument list, so that the first argument of a
// test is not taken for it. The list is passed by value: the caller's row stays as written and can
// still serve as a label.
CommandLineParse Parse(QStringList arguments) {
  arguments.prepend("kvortel");
  return ParseCommandLine(arguments);
}

// An empty value, quoted or after '=', is refused for every option that takes one: taken as "not
// given" it would change what the program does (--replay "" would start the live station).
TEST(CommandLineTest, AnEmptyValueIsRefused) {
  // An option that takes a value belongs in this list; a switch such as --demo does not.
  for (const char* option :
       {"ini", "port", "baud", "log", "quit-after", "export-plan", "screenshot", "mqtt", "replay",
        "web", "add-user", "role", "remove-user", "since", "until", "record"}) {
    const std::string expected = std::string("--") + option + " needs a value";
    // Two spellings of the same mistake: for "port" the first list is "--port" followed by an
    // empty argument, the second is the single argument "--port=".
    for (const QStringList& arguments :
         {QStringList{QString("--") + option, ""}, QStringList{QString("--") + option + "="}}) {
      const CommandLineParse parse = Parse(arguments);
      EXPECT_EQ(parse.action, CommandLineParse::Action::kError) << option;
      // Searching for the sentence, not comparing the whole text, leaves the parser free to put
      // more around it.
      EXPECT_NE(parse.text.find(expected), std::string::npos) << parse.text;
    }
  }
  // Also when a later repetition of the option has a value.
  EXPECT_EQ(Parse({"--replay", "", "--replay", "j.log"}).action, CommandLineParse::Action::kError);
}

// The tools load the installation and nothing else: every option of the live station is refused
// with them.
TEST(CommandLineTest, TheToolsRefuseLiveOptions) {
  // The arguments that give the option, with a plausible value where it takes one, so that a
  // refusal comes from the combination and not from a bad value.
  const struct {
    QStringList live;
    const char* name;
  } liveOptions[] = {
      {{"--port", "/dev/ttyS0"}, "port"},
      {{"--baud", "9600"}, "baud"},
      {{"--log", "j.log"}, "log"},
      {{"--quit-after", "1"}, "quit-after"},
      {{"--export-plan", "p.png"}, "export-plan"},
      {{"--screenshot", "s.png"}, "screenshot"},
      {{"--demo"}, "demo"},
      {{"--headless"}, "headless"},
      {{"--mqtt", "localhost"}, "mqtt"},
      {{"--web", "127.0.0.1:8080"}, "web"},
  };
  // A tool that needs a value has one here for the same reason: without it the error would be
  // about the missing value.
  for (const QStringList& tool :
       {QStringList{"--check"}, QStringList{"--replay", "j.log"}, QStringList{"--add-user", "anna"},
        QStringList{"--remove-user", "anna"}, QStringList{"--history"},
        QStringList{"--history-import", "old.log"}}) {
    for (const auto& option : liveOptions) {
      // The history is beside the journal the station writes, which --log names.
      if (tool.first().startsWith("--history") && option.live.first() == "--log") continue;
      // The tool comes first, the live option after it: "--add-user anna --port /dev/ttyS0" must
      // give a text with "--add-user does not take --port". The tool's own first argument already
      // has its dashes, the option's name does not.
      const CommandLineParse parse = Parse(tool + option.live);
      EXPECT_EQ(parse.action, CommandLineParse::Action::kError) << option.name;
      const std::string expected = tool.first().toStdString() + " does not take --" + option.name;
      EXPECT_NE(parse.text.find(expected), std::string::npos) << parse.text;
    }
  }
  // The other side of the rule: options that are not of the live station still go with the tools,
  // --trace with a replay and --errors-only with a check.
  const CommandLineParse replay = Parse({"--replay", "j.log", "--ini", "Ini.ini", "--trace"});
  ASSERT_EQ(replay.action, CommandLineParse::Action::kRun) << replay.text;
  EXPECT_EQ(replay.options.replay, "j.log");
  EXPECT_EQ(Parse({"--check", "--errors-only", "--ini", "Ini.ini"}).action,
            CommandLineParse::Action::kRun);
}

// The users of the web page: a name the users file can hold, a known role, one change at a time.
TEST(CommandLineTest, WebOptions) {
  const struct {
    QStringList arguments;
    // A piece of the expected error text. In a row that has one, the two fields after it are only
    // fillers, because the loop moves on before it compares them.
    const char* error;  // nullptr: runs
    const char* addUser;
    // Without --role a new user is a viewer, as the row for "bob.k" shows; rows that add nobody
    // expect the same default.
    WebRole role;
  } cases[] = {
      {{"--add-user", "anna", "--role", "operator", "--ini", "x"},
       nullptr,
       "anna",
       WebRole::kOperator},
      {{"--add-user", "bob.k"}, nullptr, "bob.k", WebRole::kViewer},
      {{"--remove-user", "bob.k"}, nullptr, "", WebRole::kViewer},
      {{"--headless", "--web", "[::]:8443"}, nullptr, "", WebRole::kViewer},
      {{"--add-user", "an na"}, "--add-user: 'an na' is not a user name", "", WebRole::kViewer},
      {{"--remove-user", "a/b"}, "--remove-user: 'a/b' is not a user name", "", WebRole::kViewer},
      {{"--add-user", "anna", "--role", "admin"},
       "--role: 'admin' is neither",
       "",
       WebRole::kViewer},
      {{"--role", "operator"}, "--role goes with --add-user", "", WebRole::kViewer},
      {{"--remove-user", "anna", "--role", "viewer"},
       "--role goes with --add-user",
       "",
       WebRole::kViewer},
      {{"--add-user", "anna", "--remove-user", "bob"},
       "--add-user does not take --remove-user",
       "",
       WebRole::kViewer},
      {{"--check", "--add-user", "anna"}, "--check does not take --add-user", "", WebRole::kViewer},
      {{"--web", "house.lan:80"},
       "--web: 'house.lan:80' is not ADDRESS:PORT",
       "",
       WebRole::kViewer},
  };
  for (const auto& c : cases) {
    const CommandLineParse parse = Parse(c.arguments);
    // Names the row in a failure message, since all rows share the same few checks.
    const std::string line = c.arguments.join(' ').toStdString();
    if (c.error != nullptr) {
      EXPECT_EQ(parse.action, CommandLineParse::Action::kError) << line;
      EXPECT_NE(parse.text.find(c.error), std::string::npos) << line << ": " << parse.text;
      continue;
    }
    // An assertion, not an expectation: it leaves the test here, because the options of a refused
    // command line are not worth comparing.
    ASSERT_EQ(parse.action, CommandLineParse::Action::kRun) << line << ": " << parse.text;
    EXPECT_EQ(parse.options.addUser, c.addUser) << line;
    EXPECT_EQ(parse.options.role, c.role) << line;
  }
}

// The history's export: times in the operator's local forms, a record by kind and position, and
// its own options only with it.
TEST(CommandLineTest, HistoryOptions) {
  ::setenv("TZ", "UTC0", 1);
  ::tzset();
  // Milliseconds, like the parsed times: 24 * 60 * 60 * 1000. The end "2025-03-02 00:00:01" is
  // therefore march + kDay + 1000.
  constexpr std::int64_t kDay = 86400000;
  // Midnight is the same instant in local time and UTC only because of the zone set above.
  // "2025-03-01T12:30" adds 12.5 hours, which is 45000000 ms.
  const std::int64_t march = 1740787200000;  // 2025-03-01 00:00 UTC
  const struct {
    QStringList arguments;
    const char* error;  // nullptr: runs
    // Empty when the bound was not given, which is different from the time 0.
    std::optional<std::int64_t> since;
    std::optional<std::int64_t> until;
    // Kept as typed: "m2" stays in lower case.
    const char* record;
  } cases[] = {
      {{"--history"}, nullptr, {}, {}, ""},
      {{"--history", "--ini", "x", "--since", "2025-03-01", "--until", "2025-03-02 00:00:01",
        "--record", "O3"},
       nullptr,
       march,
       march + kDay + 1000,
       "O3"},
      {{"--history", "--since", "2025-03-01T12:30", "--record", "m2"},
       nullptr,
       march + 45000000,
       {},
       "m2"},
      {{"--history", "--since", "2025-03-01 12"},
       "--since: '2025-03-01 12' is not a local time",
       {},
       {},
       ""},
      {{"--history", "--until", "01.03.2025"},
       "--until: '01.03.2025' is not a local time",
       {},
       {},
       ""},
      {{"--history", "--since", "2025-03-02", "--until", "2025-03-01"},
       "--since must be before --until",
       {},
       {},
       ""},
      {{"--history", "--since", "2025-03-01", "--until", "2025-03-01"},
       "--since must be before --until",
       {},
       {},
       ""},
      {{"--history", "--record", "X3"}, "--record: 'X3' is not a record", {}, {}, ""},
      {{"--history", "--record", "O"}, "--record: 'O' is not a record", {}, {}, ""},
      {{"--since", "2025-03-01"}, "--since goes with --history", {}, {}, ""},
      {{"--check", "--until", "2025-03-01"}, "--until goes with --history", {}, {}, ""},
      {{"--headless", "--record", "O3"}, "--record goes with --history", {}, {}, ""},
      {{"--history", "--check"}, "does not take --", {}, {}, ""},
      {{"--history-import", "old.log", "--since", "2025-03-01"},
       "--since goes with --history",
       {},
       {},
       ""},
      {{"--history-import", "old.log", "--replay", "old.log"}, "does not take --", {}, {}, ""},
  };
  for (const auto& c : cases) {
    const CommandLineParse parse = Parse(c.arguments);
    const std::string line = c.arguments.join(' ').toStdString();
    if (c.error != nullptr) {
      EXPECT_EQ(parse.action, CommandLineParse::Action::kError) << line;
      // Where two tools meet, the row holds only "does not take --", so it does not fix which of
      // the two the text names first.
      EXPECT_NE(parse.text.find(c.error), std::string::npos) << line << ": " << parse.text;
      continue;
    }
    ASSERT_EQ(parse.action, CommandLineParse::Action::kRun) << line << ": " << parse.text;
    EXPECT_TRUE(parse.options.history) << line;
    // Optionals are compared here: two empty ones are equal, an empty one and a time are not.
    EXPECT_EQ(parse.options.sinceMs, c.since) << line;
    EXPECT_EQ(parse.options.untilMs, c.until) << line;
    EXPECT_EQ(parse.options.record, c.record) << line;
  }
  // An import takes --log, unlike the replay and the check, and both file names must reach the
  // options unmixed.
  const CommandLineParse import =
      Parse({"--history-import", "old.log", "--ini", "Ini.ini", "--log", "j.log"});
  ASSERT_EQ(import.action, CommandLineParse::Action::kRun) << import.text;
  EXPECT_EQ(import.options.historyImport, "old.log");
  EXPECT_EQ(import.options.log, "j.log");
  EXPECT_EQ(Parse({"--history", "--log", "j.log"}).options.log, "j.log");
}

}  // namespace
}  // namespace kvortel
