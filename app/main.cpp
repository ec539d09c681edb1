#include <QApplication>
#include <QTimer>
#include <cstdio>
#include <memory>
#include <optional>

#include "app/CommandLine.h"
#include "app/Demo.h"
#include "app/HeadlessService.h"
#include "check/InstallationCheck.h"
#include "core/Cp1251.h"
#include "core/ProgramPaths.h"
#include "mqtt/MqttBridge.h"
#include "replay/JournalReplay.h"
#include "ui/windows/MainWindow.h"

namespace {

// The program's own folder, where its companions (simulator, message program) are built.
std::string ProgramFolder() {
  return QCoreApplication::applicationDirPath().toLocal8Bit().toStdString();
}

// The bridge to the broker of [MQTT] or --mqtt, when there is one. Its errors are the caller's.
std::unique_ptr<kvortel::MqttBridge> StartMqtt(kvortel::Station& station,
                                               const std::string& hostOverride) {
  kvortel::MqttConfig config = kvortel::ReadMqttConfig(station.ini, hostOverride);
  if (!config.Enabled()) return nullptr;
  auto bridge = std::make_unique<kvortel::MqttBridge>(station, std::move(config));
  bridge->Start();
  return bridge;
}

// A tool's failure on standard error (its text is the operator's, CP1251): status 1.
int Failed(const std::exception& error) {
  std::fprintf(stderr, "kvortel: %s\n", kvortel::Cp1251ToUtf8(error.what()).c_str());
  return 1;
}

// --check: the installation's findings on standard output; 0 without any, 1 with some.
int RunCheck(int argc, char** argv, const kvortel::CommandLine& options) {
  QCoreApplication app(argc, argv);  // picture formats, without a display
  try {
    return kvortel::PrintFindings(
        kvortel::CheckInstallation(options.ini.empty() ? kvortel::DefaultIniPath() : options.ini),
        stdout);
  } catch (const std::exception& error) {
    return Failed(error);
  }
}

// --replay: what the scripts would have done with a journal's frames, on standard output.
int RunReplay(int argc, char** argv, const kvortel::CommandLine& options) {
  QCoreApplication app(argc, argv);
  try {
    kvortel::ReplayJournal({options.replay, options.ini, options.trace}, stdout);
    return 0;
  } catch (const std::exception& error) {
    return Failed(error);
  }
}

// The station as a service: no windows, no display.
int RunHeadless(int argc, char** argv, const kvortel::CommandLine& options) {
  QCoreApplication app(argc, argv);
  kvortel::HeadlessService service(options.ini.empty() ? kvortel::DefaultIniPath() : options.ini,
                                   options);
  service.Start();
  std::unique_ptr<kvortel::MqttBridge> mqtt;
  service.station().Run([&] { mqtt = StartMqtt(service.station(), options.mqtt); });
  if (options.quitAfterMs) {
    QTimer::singleShot(*options.quitAfterMs, &app, [&] {
      service.station().Shutdown();
      QCoreApplication::exit(0);
    });
  }
  return QCoreApplication::exec();
}

}  // namespace

int main(int argc, char** argv) {
  // Read before the application exists, so that --help or a bad option needs no display.
  QStringList arguments;
  for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
  const kvortel::CommandLineParse parse = kvortel::ParseCommandLine(arguments);
  switch (parse.action) {
    case kvortel::CommandLineParse::Action::kHelp:
    case kvortel::CommandLineParse::Action::kVersion:
      std::printf("%s\n", parse.text.c_str());
      return 0;
    case kvortel::CommandLineParse::Action::kError:
      std::fprintf(stderr, "kvortel: %s\n", parse.text.c_str());
      return 2;
    case kvortel::CommandLineParse::Action::kRun:
      break;
  }
  kvortel::CommandLine options = parse.options;
  if (options.headless) return RunHeadless(argc, argv, options);
  if (options.check) return RunCheck(argc, argv, options);
  if (!options.replay.empty()) return RunReplay(argc, argv, options);
  QApplication app(argc, argv);

  std::optional<kvortel::Demo> demo;
  if (options.demo) {
    try {
      demo.emplace();
      const std::string folder = demo->PrepareFolder(
          kvortel::DemoInstallationFolder(ProgramFolder()), ProgramFolder() + "/kvortel-message");
      std::printf("Demo installation in %s\n", folder.c_str());
      if (options.ini.empty()) options.ini = folder + "/Ini.ini";
      if (options.log.empty()) options.log = folder + "/journal.log";
      if (options.port.empty()) {
        options.port = demo->StartSimulator(ProgramFolder() + "/kvortel-sim");
        if (options.baudRateIndex == 6) options.baudRateIndex = 12;  // 115200
      }
      std::fflush(stdout);
    } catch (const std::exception& error) {
      std::fprintf(stderr, "kvortel: demo: %s\n", error.what());
      return 1;
    }
  }

  kvortel::TForm1 Form1(options.ini.empty() ? kvortel::DefaultIniPath() : options.ini, options.log);
  Form1.SetOnClosing([&] {
    if (!options.exportPlan.empty()) {
      Form1.display().surface.Image().save(QString::fromLocal8Bit(options.exportPlan.c_str()),
                                           "PNG");
    }
    if (!options.screenshot.empty()) {
      Form1.grab().save(QString::fromLocal8Bit(options.screenshot.c_str()), "PNG");
    }
  });
  std::unique_ptr<kvortel::MqttBridge> mqtt;  // gone before the window and its station
  Form1.Errors().Run([&] { mqtt = StartMqtt(Form1.station(), options.mqtt); });
  Form1.show();
  Form1.OpenLineAtStart(options.port, options.baudRateIndex);  // or the remembered line
  if (options.quitAfterMs) QTimer::singleShot(*options.quitAfterMs, &Form1, [&] { Form1.close(); });
  return QApplication::exec();
}
