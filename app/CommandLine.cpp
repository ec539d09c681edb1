/*
 * Turns the argument list into one CommandLineParse: what to do, the options, and the text to
 * print. The checks go from the general to the particular: syntax, help and version, empty values,
 * options that do not go together, then the form of single values. The first failure ends the
 * parse with its message, so later steps can rely on the earlier ones. main calls this before a Qt
 * application exists, then hands the filled options to the tool, service or window they select.
 */
#include "app/CommandLine.h"

#include <QCommandLineParser>
#include <algorithm>
#include <cmath>

#include "core/Version.h"
#include "history/HistoryReader.h"
#include "history/HistoryTime.h"
#include "link/PortLayer.h"
#include "mqtt/MqttConfig.h"
#include "web/WebSettings.h"
#include "web/WebUsers.h"

namespace kvortel {
namespace {

// The counterpart of main's fromLocal8Bit: paths and names go back to the locale's encoding, which
// the file calls expect, where toStdString would give UTF-8.
std::string Local(const QString& text) {
  return text.toLocal8Bit().toStdString();
}

}  // namespace

// The list must begin with the program's name, as argv does, because QCommandLineParser skips the
// first element.
CommandLineParse ParseCommandLine(const QStringList& arguments) {
  QCommandLineParser parser;
  parser.setApplicationDescription(
      "Kvortel: the floor plan, states and serial line of a home-automation installation.");
  // Help and version have two names, the short one first; the other options have one. So
  // names().last() is the long name for all of them.
  const QCommandLineOption help({"h", "help"}, "Show this help and exit.");
  const QCommandLineOption version({"v", "version"}, "Show the version and exit.");
  // The last argument, the value's name, makes an option take a value. Options declared without it
  // are plain flags, and the check for empty values below tells the two apart by it.
  const QCommandLineOption ini("ini", "Use this configuration file instead of Ini.ini.", "PATH");
  const QCommandLineOption port(
      "port", "Open this port at start: a device, tcp://HOST:PORT or rfc2217://HOST:PORT.", "NAME");
  const QCommandLineOption baud("baud", "The rate for --port (default 9600).", "RATE");
  const QCommandLineOption log("log", "Append the journal to this file.", "FILE");
  const QCommandLineOption quitAfter("quit-after", "Close the main window after this time.",
                                     "SECONDS");
  const QCommandLineOption exportPlan("export-plan", "At the end, write the plan as PNG.",
                                      "FILE.png");
  const QCommandLineOption screenshot("screenshot", "At the end, write the main window as PNG.",
                                      "FILE.png");
  const QCommandLineOption demo("demo", "Run the demo installation with simulated modules.");
  const QCommandLineOption headless(
      "headless",
      "Run the station without windows and without a display, as a service: SIGTERM or SIGINT "
      "closes the line and ends it, SIGHUP reopens the journal and reads the installation's files "
      "again (not the configuration), SIGUSR1 only reopens the journal.");
  const QCommandLineOption mqtt(
      "mqtt", "Publish the installation on this MQTT broker (instead of [MQTT] Host and Port).",
      "HOST[:PORT]");
  const QCommandLineOption check(
      "check",
      "Check the installation's files and scripts, print the findings and exit: status 0 without "
      "findings, 1 with any, 3 when it cannot run.");
  const QCommandLineOption errorsOnly(
      "errors-only",
      "With --check: status 1 only for errors, 0 when there are warnings alone (systemctl reload "
      "runs this before SIGHUP).");
  const QCommandLineOption replay(
      "replay",
      "Run the scripts over the frames of a journal and print what they would do: status 0 when "
      "it ran, 3 when it cannot run.",
      "JOURNAL");
  const QCommandLineOption trace("trace", "With --replay: name the script line of each action.");
  const QCommandLineOption web(
      "web", "Serve the web page on this address (instead of [Web] Listen).", "ADDRESS:PORT");
  const QCommandLineOption addUser(
      "add-user",
      "Add a user of the web page, or give them a new password and role: the password is read "
      "from standard input (not shown on a terminal), its hash kept in the users file.",
      "NAME");
  const QCommandLineOption role("role", "With --add-user: viewer (default) or operator.", "ROLE");
  const QCommandLineOption removeUser("remove-user", "Remove a user of the web page.", "NAME");
  const QCommandLineOption history(
      "history",
      "Print the history's changes of the records' flags as CSV (time,record,code,name,on,error,"
      "warning; local time, UTF-8), each record's state before --since first: status 0 when "
      "printed, 3 when the history file cannot be read.");
  const QCommandLineOption since(
      "since", "With --history: from this local time on (YYYY-MM-DD[ HH:MM[:SS]], also with T).",
      "TIME");
  const QCommandLineOption until("until", "With --history: before this local time.", "TIME");
  const QCommandLineOption record(
      "record", "With --history: only this record, by kind and position.", "O3|M2");
  const QCommandLineOption historyImport(
      "history-import",
      "Fill the history of the time before it was kept from an old journal, replayed through the "
      "installation's scripts; the rows are marked imported, and importing the same journal "
      "again replaces them: status 0 when imported, 3 when it cannot run.",
      "JOURNAL");
  // Used three times: to register the options, to look for empty values and to find what a tool
  // does not take. An option left out here is unknown to the parser.
  const QList<QCommandLineOption> all = {
      help, version,    ini,     port,  baud,       log,    quitAfter,    exportPlan, screenshot,
      demo, headless,   mqtt,    check, errorsOnly, replay, trace,        web,        addUser,
      role, removeUser, history, since, until,      record, historyImport};
  parser.addOptions(all);

  CommandLineParse result;
  // Returns a copy of the result, with whatever options were filled so far; with kError only the
  // text counts. main prints it after "kvortel: " and exits with kExitBadUsage.
  const auto fail = [&result](const QString& message) {
    result.action = CommandLineParse::Action::kError;
    result.text = message.toStdString() + "\nTry 'kvortel --help'.";
    return result;
  };
  // parse() only reports an unknown option or a missing value, while process() would print and
  // exit by itself and needs an application object.
  if (!parser.parse(arguments)) return fail(parser.errorText());
  // Catches a value given to a flag as well: in "--headless yes" the word "yes" is left over as a
  // positional argument.
  if (!parser.positionalArguments().isEmpty()) {
    return fail("Unexpected argument: " + parser.positionalArguments().first());
  }
  // Answered before the values and combinations are checked, so "--help --baud 7" still prints the
  // help.
  if (parser.isSet(help)) {
    result.action = CommandLineParse::Action::kHelp;
    // Without an application object Qt does not know the program's name and writes this
    // placeholder in the usage line.
    result.text = parser.helpText().replace("<executable_name>", "kvortel").toStdString();
    result.text +=
        "\nExit status:\n"
        "  0  no findings (--check), the replay ran (--replay), the program ended normally\n"
        "  1  --check found something\n"
        "  2  bad usage: an unknown option, a missing or empty value, options that conflict\n"
        "  3  --check or --replay could not run: the configuration or the journal cannot be\n"
        "     read, or the output cannot be written; --add-user or --remove-user could not\n"
        "     read or write the users file, or found no such user; --history could not read\n"
        "     the history file (or the history is off), or not write the output;\n"
        "     --history-import could not read the journal or the installation, or not write\n"
        "     the history file";
    return result;
  }
  if (parser.isSet(version)) {
    result.action = CommandLineParse::Action::kVersion;
    result.text = std::string("kvortel ") + kProgramVersion;
    return result;
  }

  // An empty value is a slip (an unset shell variable, a lost quote), never a choice: taken as
  // "not given", --replay "" would start the live station on the remembered port.
  for (const QCommandLineOption& option : all) {
    if (option.valueName().isEmpty() || !parser.isSet(option)) continue;
    // All the values of a repeated option are checked, though value() gives only the last: --log
    // "" --log a.txt is refused too.
    const QStringList values = parser.values(option);
    if (std::any_of(values.begin(), values.end(), [](const QString& v) { return v.isEmpty(); })) {
      return fail("--" + option.names().first() + " needs a value, not an empty one");
    }
  }

  // A reference into the result, so what is stored here is what gets returned. value() gives an
  // empty string for an option not set, and after the loop above an empty string can mean nothing
  // else; main picks the tool by that.
  CommandLine& options = result.options;
  options.ini = Local(parser.value(ini));
  options.port = Local(parser.value(port));
  options.log = Local(parser.value(log));
  options.exportPlan = Local(parser.value(exportPlan));
  options.screenshot = Local(parser.value(screenshot));
  options.demo = parser.isSet(demo);
  options.headless = parser.isSet(headless);
  options.check = parser.isSet(check);
  options.errorsOnly = parser.isSet(errorsOnly);
  options.replay = Local(parser.value(replay));
  options.trace = parser.isSet(trace);
  options.addUser = Local(parser.value(addUser));
  options.removeUser = Local(parser.value(removeUser));
  // Options that merely qualify another are refused without it. A lone --trace would otherwise
  // have no effect, and main would go on to open the window.
  if (options.trace && !parser.isSet(replay)) return fail("--trace goes with --replay");
  if (parser.isSet(role) && !parser.isSet(addUser)) return fail("--role goes with --add-user");
  if (options.errorsOnly && !options.check) return fail("--errors-only goes with --check");
  options.history = parser.isSet(history);
  options.historyImport = Local(parser.value(historyImport));
  for (const QCommandLineOption* historyOnly : {&since, &until, &record}) {
    if (parser.isSet(*historyOnly) && !options.history) {
      return fail("--" + historyOnly->names().first() + " goes with --history");
    }
  }
  // The tools load the installation, or change its users, and nothing else: only their own
  // options and --ini go with them, and an option added for the live station is refused here
  // without being listed.
  const struct {
    const QCommandLineOption& option;
    QStringList own;
  } tools[] = {
      {check, {"check", "errors-only"}},
      {replay, {"replay", "trace"}},
      {addUser, {"add-user", "role"}},
      {removeUser, {"remove-user"}},
      // --log names the journal the station writes, beside which the history is by default.
      {history, {"history", "since", "until", "record", "log"}},
      {historyImport, {"history-import", "log"}},
  };
  // This also keeps the tools apart from each other and from the service: "--check --replay
  // old.log" stops at "--check does not take --replay", and "--check --headless" likewise. The
  // order in which main tests for them therefore decides nothing.
  for (const auto& tool : tools) {
    if (!parser.isSet(tool.option)) continue;
    const QString name = "--" + tool.option.names().first();
    for (const QCommandLineOption& other : all) {
      const QString otherName = other.names().last();
      if (parser.isSet(other) && otherName != "ini" && !tool.own.contains(otherName)) {
        return fail(name + " does not take --" + otherName);
      }
    }
  }
  // Refused here, before RunUsers reads the users file or asks for a password.
  for (const QCommandLineOption* user : {&addUser, &removeUser}) {
    if (parser.isSet(*user) && !ValidWebUserName(Local(parser.value(*user)))) {
      return fail("--" + user->names().first() + ": '" + parser.value(*user) +
                  "' is not a user name (1 to 64 letters, digits, '.', '_' or '-')");
    }
  }
  // Without --role the default of CommandLine stands, so RunUsers passes viewer for an existing
  // user as well.
  if (parser.isSet(role)) {
    const std::optional<WebRole> parsed = ParseWebRole(Local(parser.value(role)));
    if (!parsed) return fail("--role: '" + parser.value(role) + "' is neither viewer nor operator");
    options.role = *parsed;
  }
  // Pairs each option with the field it fills. A field stays empty when its option is not given,
  // and RunHistory then puts no limit on that side.
  for (const auto& [option, time] :
       {std::pair{&since, &options.sinceMs}, std::pair{&until, &options.untilMs}}) {
    if (!parser.isSet(*option)) continue;
    *time = ParseHistoryTime(parser.value(*option).toStdString());
    // Must come before the general message, which a skipped time would also reach. Where the
    // clocks go from 02:00 to 03:00, 02:30 is well formed but names no moment.
    if (!*time && HistoryTimeSkipped(parser.value(*option).toStdString())) {
      return fail("--" + option->names().first() + ": '" + parser.value(*option) +
                  "' does not exist in this time zone: the clocks went forward over it");
    }
    if (!*time) {
      return fail("--" + option->names().first() + ": '" + parser.value(*option) +
                  "' is not a local time YYYY-MM-DD, YYYY-MM-DD HH:MM or YYYY-MM-DD HH:MM:SS");
    }
  }
  // --since is included and --until is not, so equal times would select nothing and are refused
  // too. With only one of them given there is nothing to compare.
  if (options.sinceMs && options.untilMs && *options.sinceMs >= *options.untilMs) {
    return fail("--since must be before --until");
  }
  // Parsed only to check the form: the text itself is kept, and RunHistory parses it again.
  if (parser.isSet(record)) {
    options.record = parser.value(record).toStdString();
    if (!ParseHistoryRecordKey(options.record)) {
      return fail("--record: '" + parser.value(record) +
                  "' is not a record: O or M and its position (O3, M2)");
    }
  }
  if (parser.isSet(web)) {
    options.web = Local(parser.value(web));
    // Filled only to test the address and then dropped; StartWeb reads the settings anew with
    // options.web as the override.
    WebSettings settings;
    if (!ParseListenAddress(options.web, settings)) {
      return fail("--web: '" + parser.value(web) +
                  "' is not ADDRESS:PORT (an IPv4 address, an IPv6 address in brackets or "
                  "localhost, and a port)");
    }
  }
  if (parser.isSet(mqtt)) {
    options.mqtt = Local(parser.value(mqtt));
    // Host and port are dropped after the test, as with --web: StartMqtt gets the whole text. 1883
    // is the standard MQTT port.
    std::string host;
    int mqttPort = 1883;
    if (!SplitHostAndPort(options.mqtt, host, mqttPort)) {
      return fail("--mqtt: '" + parser.value(mqtt) + "' is not HOST or HOST:PORT");
    }
  }
  if (options.headless) {
    for (const QCommandLineOption* windowOnly : {&exportPlan, &screenshot, &demo}) {
      if (parser.isSet(*windowOnly)) {
        return fail("--headless has no windows: --" + windowOnly->names().first() +
                    " cannot be used with it");
      }
    }
  }
  // The index is kept, not the rate: 9600 gives 6, the default in CommandLine, and 115200 gives
  // 12, which main sets for the demo. A change to the order of kBaudRates would break both, and
  // the rates in the message are a list of their own to keep in step.
  if (parser.isSet(baud)) {
    bool number = false;
    const int rate = parser.value(baud).toInt(&number);
    // Text that is no number makes toInt return 0 and clear the flag, so both are tested.
    const auto found = std::find(kBaudRates.begin(), kBaudRates.end(), rate);
    if (!number || found == kBaudRates.end()) {
      return fail("--baud: '" + parser.value(baud) + "' is not one of 110, 300, 600, 1200, 2400, " +
                  "4800, 9600, 14400, 19200, 38400, 56000, 57600, 115200, 128000, 256000");
    }
    options.baudRateIndex = static_cast<int>(found - kBaudRates.begin());
  }
  if (parser.isSet(quitAfter)) {
    bool number = false;
    const double seconds = parser.value(quitAfter).toDouble(&number);
    if (!number || !std::isfinite(seconds) || seconds <= 0 || seconds > 1e6) {
      return fail("--quit-after: '" + parser.value(quitAfter) + "' is not a number of seconds");
    }
    // Rounded to whole milliseconds: 2.5 gives 2500, and 0.0004 gives 0, which still counts as set
    // and closes the program as soon as its event loop runs.
    options.quitAfterMs = static_cast<int>(std::lround(seconds * 1000));
  }
  return result;
}

}  // namespace kvortel
