#include "app/CommandLine.h"

#include <QCommandLineParser>
#include <algorithm>
#include <cmath>

#include "core/Version.h"
#include "link/PortLayer.h"
#include "mqtt/MqttConfig.h"

namespace kvortel {
namespace {

std::string Local(const QString& text) {
  return text.toLocal8Bit().toStdString();
}

}  // namespace

CommandLineParse ParseCommandLine(const QStringList& arguments) {
  QCommandLineParser parser;
  parser.setApplicationDescription(
      "Kvortel: the floor plan, states and serial line of a home-automation installation.");
  const QCommandLineOption help({"h", "help"}, "Show this help and exit.");
  const QCommandLineOption version({"v", "version"}, "Show the version and exit.");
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
      "findings, 1 with any.");
  const QCommandLineOption errorsOnly(
      "errors-only",
      "With --check: status 1 only for errors, 0 when there are warnings alone (systemctl reload "
      "runs this before SIGHUP).");
  const QCommandLineOption replay(
      "replay", "Run the scripts over the frames of a journal and print what they would do.",
      "JOURNAL");
  const QCommandLineOption trace("trace", "With --replay: name the script line of each action.");
  parser.addOptions({help, version, ini, port, baud, log, quitAfter, exportPlan, screenshot, demo,
                     headless, mqtt, check, errorsOnly, replay, trace});

  CommandLineParse result;
  const auto fail = [&result](const QString& message) {
    result.action = CommandLineParse::Action::kError;
    result.text = message.toStdString() + "\nTry 'kvortel --help'.";
    return result;
  };
  if (!parser.parse(arguments)) return fail(parser.errorText());
  if (!parser.positionalArguments().isEmpty()) {
    return fail("Unexpected argument: " + parser.positionalArguments().first());
  }
  if (parser.isSet(help)) {
    result.action = CommandLineParse::Action::kHelp;
    result.text = parser.helpText().replace("<executable_name>", "kvortel").toStdString();
    return result;
  }
  if (parser.isSet(version)) {
    result.action = CommandLineParse::Action::kVersion;
    result.text = std::string("kvortel ") + kProgramVersion;
    return result;
  }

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
  if (options.trace && options.replay.empty()) return fail("--trace goes with --replay");
  if (options.errorsOnly && !options.check) return fail("--errors-only goes with --check");
  // The tools load the installation and nothing else: only --ini goes with them.
  if (options.check || !options.replay.empty()) {
    if (options.check && !options.replay.empty()) return fail("--check or --replay, not both");
    for (const QCommandLineOption* other :
         {&port, &baud, &log, &quitAfter, &exportPlan, &screenshot, &demo, &headless, &mqtt}) {
      if (parser.isSet(*other)) {
        return fail(QString(options.check ? "--check" : "--replay") + " does not take --" +
                    other->names().first());
      }
    }
  }
  if (parser.isSet(mqtt)) {
    options.mqtt = Local(parser.value(mqtt));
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
  if (parser.isSet(baud)) {
    bool number = false;
    const int rate = parser.value(baud).toInt(&number);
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
    options.quitAfterMs = static_cast<int>(std::lround(seconds * 1000));
  }
  for (const auto* option : {&ini, &port, &log, &exportPlan, &screenshot}) {
    if (parser.isSet(*option) && parser.value(*option).isEmpty()) {
      return fail("--" + option->names().first() + " needs a value");
    }
  }
  return result;
}

}  // namespace kvortel
