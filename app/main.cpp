#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <QApplication>
#include <QGuiApplication>
#include <QHostAddress>
#include <QLoggingCategory>
#include <QTcpServer>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/CommandLine.h"
#include "app/Demo.h"
#include "app/HeadlessService.h"
#include "check/InstallationCheck.h"
#include "core/Cp1251.h"
#include "core/FileIo.h"
#include "core/ProgramPaths.h"
#include "history/HistoryCsv.h"
#include "history/HistoryReader.h"
#include "history/HistoryRecorder.h"
#include "history/HistorySettings.h"
#include "mqtt/MqttBridge.h"
#include "replay/HistoryImport.h"
#include "replay/JournalReplay.h"
#include "ui/windows/MainWindow.h"
#include "web/WebLive.h"
#include "web/WebServer.h"
#include "web/WebServerThread.h"
#include "web/WebSettings.h"
#include "web/WebUsers.h"

namespace {

// A descriptor 0-2 left closed by whoever started the program would be taken by the next file or
// socket opened, and standard error written into it: /dev/null holds their places instead.
void FillStandardDescriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    if (::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY) < 0) std::_Exit(1);
  }
}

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

// The history of [History] (on unless its File is set empty), kept from now on. Its failures and
// its writing again go to `report`; errors of the settings are the caller's.
std::unique_ptr<kvortel::HistoryRecorder> StartHistory(kvortel::Station& station,
                                                       const std::string& journalOverride,
                                                       kvortel::HistoryRecorder::Report report) {
  const kvortel::HistorySettings settings =
      kvortel::ReadHistorySettings(station.ini, journalOverride);
  if (!settings.Enabled()) return nullptr;
  auto recorder = std::make_unique<kvortel::HistoryRecorder>(station, settings, std::move(report));
  recorder->Start();
  return recorder;
}

// The web page: its server on a thread of its own, and its live side observing the station. The
// live side goes first, then the server and its thread, then what carried the server's log lines
// to the station's thread; all before the station.
struct WebPage {
  std::unique_ptr<QObject> logHost;
  std::unique_ptr<kvortel::WebServerThread> server;
  std::unique_ptr<kvortel::WebLive> live;
};

// The web page of [Web] or --web, when there is one. What it serves, or why it cannot, goes to the
// log, the journal and standard error; the station goes on without the page then. Errors of the
// settings and the users file are the caller's. Its history view reads the history file the
// station keeps, beside `journalOverride` (--log) when that is given.
WebPage StartWeb(kvortel::Station& station, const std::string& listenOverride,
                 const std::string& journalOverride) {
  kvortel::WebSettings settings = kvortel::ReadWebSettings(station.ini, listenOverride);
  if (!settings.Enabled()) return {};
  kvortel::WebUsers users = kvortel::WebUsers::LoadForPage(settings.usersFile);
  WebPage page;
  page.logHost = std::make_unique<QObject>();
  // Told on the server's thread; the station's log is the station's thread's.
  auto log = [&station, host = page.logHost.get()](const std::string& cp1251) {
    std::fprintf(stderr, "kvortel: %s\n", kvortel::Cp1251ToUtf8(cp1251).c_str());
    QMetaObject::invokeMethod(
        host, [&station, cp1251] { station.log.AppendLine(cp1251); }, Qt::QueuedConnection);
  };
  page.server = std::make_unique<kvortel::WebServerThread>(
      std::move(settings), std::move(users), log,
      kvortel::HistoryFile(station.ini, journalOverride));
  // Joined before it listens: the first visitor finds the live side and the plan.
  page.live = std::make_unique<kvortel::WebLive>(station, page.server->Server());
  if (!page.server->Start()) {
    page.live.reset();
    page.server.reset();
  }
  return page;
}

// Whether the service will serve the web page; a setting it cannot read counts as one, so that its
// error is told where the page starts.
bool WebConfigured(const std::string& iniPath, const std::string& listenOverride) {
  try {
    return kvortel::ReadWebSettings(kvortel::IniFile(iniPath), listenOverride).Enabled();
  } catch (const std::exception&) {
    return true;
  }
}

// --demo's page: on loopback, at 8080 unless another program has that port.
std::string DemoWebAddress() {
  QTcpServer probe;
  if (!probe.listen(QHostAddress::LocalHost, 8080)) probe.listen(QHostAddress::LocalHost, 0);
  std::string address = "127.0.0.1:";
  address += std::to_string(probe.serverPort());
  return address;
}

// Whether the configuration file can be opened for reading; when not, says why on standard error.
bool ConfigurationReadable(const std::string& iniPath) {
  int error = 0;
  if (const int ini = ::open(iniPath.c_str(), O_RDONLY | O_CLOEXEC); ini < 0) {
    error = errno;
  } else {
    struct stat status {};
    if (::fstat(ini, &status) != 0) error = errno;
    if (error == 0 && S_ISDIR(status.st_mode)) error = EISDIR;
    ::close(ini);
  }
  if (error == 0) return true;
  std::fprintf(stderr, "kvortel: Configuration '%s': %s\n", iniPath.c_str(),
               kvortel::IoErrorText(error).c_str());
  return false;
}

// A tool's failure on standard error (its text is the operator's, CP1251).
int Failed(const std::exception& error) {
  std::fprintf(stderr, "kvortel: %s\n", kvortel::Cp1251ToUtf8(error.what()).c_str());
  return kvortel::kExitCannotRun;
}

// A tool's output cut short (a full disk, a closed pipe) must not pass for a shorter result: the
// stream keeps the error of any failed write, and the last write happens in this flush.
bool OutputWritten(std::FILE* out) {
  errno = 0;
  const bool flushed = std::fflush(out) == 0;
  const int error = flushed ? 0 : errno;
  if (flushed && std::ferror(out) == 0) return true;
  // A write that failed before the last flush left no reason behind.
  std::fprintf(stderr, "kvortel: cannot write the output: %s\n",
               std::strerror(error != 0 ? error : EIO));
  return false;
}

// --check: the installation's findings on standard output; 0 without any, 1 with some. With
// --errors-only, warnings alone give 0: they are no reason to refuse a reload. A configuration
// that cannot be read is not a finding but a check that could not run.
int RunCheck(int argc, char** argv, const kvortel::CommandLine& options) {
  QCoreApplication app(argc, argv);  // picture formats, without a display
  const std::string iniPath = options.ini.empty() ? kvortel::DefaultIniPath() : options.ini;
  if (!ConfigurationReadable(iniPath)) return kvortel::kExitCannotRun;
  int status = kvortel::kExitSuccess;
  try {
    const std::vector<kvortel::Finding> findings = kvortel::CheckInstallation(iniPath);
    const bool found = kvortel::PrintFindings(findings, stdout) != 0;
    const bool errors = std::any_of(findings.begin(), findings.end(),
                                    [](const kvortel::Finding& finding) { return finding.error; });
    if (options.errorsOnly ? errors : found) status = kvortel::kExitFindings;
  } catch (const std::exception& error) {
    return Failed(error);
  }
  return OutputWritten(stdout) ? status : kvortel::kExitCannotRun;
}

// --replay: what the scripts would have done with a journal's frames, on standard output.
int RunReplay(int argc, char** argv, const kvortel::CommandLine& options) {
  QCoreApplication app(argc, argv);
  const std::string iniPath = options.ini.empty() ? kvortel::DefaultIniPath() : options.ini;
  if (!ConfigurationReadable(iniPath)) return kvortel::kExitCannotRun;
  try {
    kvortel::ReplayJournal({options.replay, iniPath, options.trace}, stdout);
  } catch (const std::exception& error) {
    return Failed(error);
  }
  return OutputWritten(stdout) ? kvortel::kExitSuccess : kvortel::kExitCannotRun;
}

// The history file the station keeps beside the journal `log` names (or its configuration's), or
// empty with the reason on standard error when the history is off.
std::string StationHistoryFile(const std::string& iniPath, const std::string& log) {
  std::string file = kvortel::HistoryFile(kvortel::IniFile(iniPath), log);
  if (file.empty()) {
    std::fprintf(stderr, "kvortel: the history is off ([History] File is empty in %s)\n",
                 iniPath.c_str());
  }
  return file;
}

// --history: the history's changes as CSV on standard output, read without disturbing the station
// that may be writing the file meanwhile.
int RunHistory(const kvortel::CommandLine& options) {
  const std::string iniPath = options.ini.empty() ? kvortel::DefaultIniPath() : options.ini;
  if (!ConfigurationReadable(iniPath)) return kvortel::kExitCannotRun;
  try {
    const std::string file = StationHistoryFile(iniPath, options.log);
    if (file.empty()) return kvortel::kExitCannotRun;
    kvortel::HistoryReader reader(file);
    kvortel::WriteHistoryCsv(reader, kvortel::ParseHistoryRecordKey(options.record),
                             options.sinceMs.value_or(kvortel::HistoryReader::kNoLimitBefore),
                             options.untilMs.value_or(kvortel::HistoryReader::kNoLimitAfter),
                             stdout);
  } catch (const std::exception& error) {
    return Failed(error);
  }
  return OutputWritten(stdout) ? kvortel::kExitSuccess : kvortel::kExitCannotRun;
}

// --history-import: an old journal replayed into the history file, before the live history.
int RunHistoryImport(int argc, char** argv, const kvortel::CommandLine& options) {
  QCoreApplication app(argc, argv);  // picture formats of the installation's files
  const std::string iniPath = options.ini.empty() ? kvortel::DefaultIniPath() : options.ini;
  if (!ConfigurationReadable(iniPath)) return kvortel::kExitCannotRun;
  try {
    const std::string file = StationHistoryFile(iniPath, options.log);
    if (file.empty()) return kvortel::kExitCannotRun;
    const kvortel::HistoryImportResult result =
        kvortel::ImportJournalHistory({options.historyImport, iniPath, file, stderr});
    std::printf("%lld entries of %s imported into %s", static_cast<long long>(result.written),
                options.historyImport.c_str(), file.c_str());
    if (result.replaced > 0) {
      std::printf(" (%lld rows of an earlier import replaced)",
                  static_cast<long long>(result.replaced));
    }
    std::printf("\n");
    if (result.leftOut > 0) {
      std::printf("%lld entries at or after the start of the live history left to it\n",
                  static_cast<long long>(result.leftOut));
    }
  } catch (const std::exception& error) {
    return Failed(error);
  }
  return OutputWritten(stdout) ? kvortel::kExitSuccess : kvortel::kExitCannotRun;
}

// One line of standard input, without its line end; on a terminal `prompt` goes to standard error
// and the typed characters are not shown.
std::string ReadPasswordLine(const char* prompt) {
  termios saved{};
  const bool terminal = ::isatty(STDIN_FILENO) != 0 && ::tcgetattr(STDIN_FILENO, &saved) == 0;
  if (terminal) {
    std::fprintf(stderr, "%s", prompt);
    termios quiet = saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    quiet.c_lflag |= ECHONL;
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
  }
  // Byte by byte, so that nothing after the line is taken from a pipe that has more.
  std::string line;
  line.reserve(1024);  // a copy left behind by growing could not be wiped
  char c = 0;
  for (;;) {
    const ssize_t got = ::read(STDIN_FILENO, &c, 1);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0 || c == '\n') break;
    line += c;
  }
  if (terminal) ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

// A password read from the operator, wiped from memory when it goes, errors included.
struct Secret {
  std::string text;
  explicit Secret(std::string read) : text(std::move(read)) {}
  Secret(const Secret&) = delete;
  Secret& operator=(const Secret&) = delete;
  ~Secret() { ::explicit_bzero(text.data(), text.size()); }
};

// --add-user and --remove-user: the users file of the installation changed, as one replacement.
int RunUsers(const kvortel::CommandLine& options) {
  const std::string iniPath = options.ini.empty() ? kvortel::DefaultIniPath() : options.ini;
  if (!ConfigurationReadable(iniPath)) return kvortel::kExitCannotRun;
  try {
    const std::string file = kvortel::WebUsersFile(kvortel::IniFile(iniPath));
    kvortel::WebUsers users = kvortel::WebUsers::Load(file);
    if (!options.removeUser.empty()) {
      if (!users.Remove(options.removeUser)) {
        std::fprintf(stderr, "kvortel: there is no user '%s' in %s\n", options.removeUser.c_str(),
                     file.c_str());
        return kvortel::kExitCannotRun;
      }
      users.Save(file);
      std::printf("User '%s' removed from %s\n", options.removeUser.c_str(), file.c_str());
      if (users.Users().empty()) {
        std::fprintf(stderr,
                     "kvortel: %s lists no users now: the web page refuses everyone until a user "
                     "is added (kvortel --add-user NAME)\n",
                     file.c_str());
      }
      return OutputWritten(stdout) ? kvortel::kExitSuccess : kvortel::kExitCannotRun;
    }
    const Secret password{ReadPasswordLine("Password: ")};
    if (password.text.empty()) {
      std::fprintf(stderr, "kvortel: --add-user: the password is empty\n");
      return kvortel::kExitBadUsage;
    }
    // A typing slip on a terminal would lock the user out: there it is asked twice.
    if (::isatty(STDIN_FILENO) != 0) {
      const Secret again{ReadPasswordLine("Again: ")};
      if (again.text != password.text) {
        std::fprintf(stderr, "kvortel: --add-user: the passwords differ\n");
        return kvortel::kExitBadUsage;
      }
    }
    users.Set(options.addUser, options.role, password.text);
    users.Save(file);
    std::printf("User '%s' (%s) saved in %s\n", options.addUser.c_str(),
                kvortel::WebRoleName(options.role), file.c_str());
  } catch (const std::exception& error) {
    return Failed(error);
  }
  return OutputWritten(stdout) ? kvortel::kExitSuccess : kvortel::kExitCannotRun;
}

// The station as a service: no windows, no display. Without its configuration it would run idle
// and look healthy to systemd, so a missing one ends it with status 1 instead.
int RunHeadless(int argc, char** argv, const kvortel::CommandLine& options) {
  const std::string iniPath = options.ini.empty() ? kvortel::DefaultIniPath() : options.ini;
  if (!ConfigurationReadable(iniPath)) return 1;
  // The web page's plan is drawn with fonts, which need a Gui application: on the offscreen
  // platform, since a service has no display. Without the page it stays a Core one.
  std::unique_ptr<QCoreApplication> app;
  if (WebConfigured(iniPath, options.web)) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // Qt looks for a Wayland display in XDG_RUNTIME_DIR first, which a system service has not,
    // and would warn of it on standard error at every start.
    QLoggingCategory::setFilterRules(QStringLiteral("default.warning=false"));
    app = std::make_unique<QGuiApplication>(argc, argv);
    QLoggingCategory::setFilterRules({});
  } else {
    app = std::make_unique<QCoreApplication>(argc, argv);
  }
  kvortel::HeadlessService service(iniPath, options);
  // Gone before the service's station, after its end and last batch are written.
  std::unique_ptr<kvortel::HistoryRecorder> history;
  std::unique_ptr<kvortel::MqttBridge> mqtt;
  WebPage web;
  // From within the event loop: the line's opening waits in it, and a signal meanwhile must find
  // a loop to end.
  QTimer::singleShot(0, app.get(), [&] {
    if (!service.Start()) return;
    kvortel::Station& station = service.station();
    station.Run([&] {
      history = StartHistory(station, options.log, [&station](const std::string& cp1251) {
        std::fprintf(stderr, "kvortel: %s\n", kvortel::Cp1251ToUtf8(cp1251).c_str());
        station.log.AppendLine(cp1251);
      });
    });
    service.station().Run([&] { mqtt = StartMqtt(service.station(), options.mqtt); });
    service.station().Run([&] { web = StartWeb(service.station(), options.web, options.log); });
  });
  if (options.quitAfterMs) {
    QTimer::singleShot(*options.quitAfterMs, app.get(), [&] {
      service.station().Shutdown();
      QCoreApplication::exit(0);
    });
  }
  return QCoreApplication::exec();
}

}  // namespace

int main(int argc, char** argv) {
  FillStandardDescriptors();
  // Read before the application exists, so that --help or a bad option needs no display.
  QStringList arguments;
  for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
  const kvortel::CommandLineParse parse = kvortel::ParseCommandLine(arguments);
  switch (parse.action) {
    case kvortel::CommandLineParse::Action::kHelp:
    case kvortel::CommandLineParse::Action::kVersion:
      std::printf("%s\n", parse.text.c_str());
      return kvortel::kExitSuccess;
    case kvortel::CommandLineParse::Action::kError:
      std::fprintf(stderr, "kvortel: %s\n", parse.text.c_str());
      return kvortel::kExitBadUsage;
    case kvortel::CommandLineParse::Action::kRun:
      break;
  }
  kvortel::CommandLine options = parse.options;
  if (options.headless) return RunHeadless(argc, argv, options);
  if (options.check) return RunCheck(argc, argv, options);
  if (!options.replay.empty()) return RunReplay(argc, argv, options);
  if (!options.addUser.empty() || !options.removeUser.empty()) return RunUsers(options);
  if (options.history) return RunHistory(options);
  if (!options.historyImport.empty()) return RunHistoryImport(argc, argv, options);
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
  std::unique_ptr<kvortel::HistoryRecorder> history;  // gone before the window and its station
  std::unique_ptr<kvortel::MqttBridge> mqtt;
  WebPage web;
  Form1.Errors().Run([&] {
    kvortel::Station& station = Form1.station();
    history = StartHistory(station, options.log, [&station](const std::string& cp1251) {
      station.log.AppendLine(cp1251);
    });
  });
  Form1.Errors().Run([&] { mqtt = StartMqtt(Form1.station(), options.mqtt); });
  const std::string webAddress =
      options.demo && options.web.empty() ? DemoWebAddress() : options.web;
  Form1.Errors().Run([&] { web = StartWeb(Form1.station(), webAddress, options.log); });
  if (demo && web.server) {
    std::printf("Web page: %s\n", web.server->Server().Url().c_str());
    std::fflush(stdout);
  }
  Form1.show();
  // From within the event loop, as in the service: the window may be closed during the opening.
  QTimer::singleShot(0, &Form1, [&] {
    Form1.OpenLineAtStart(options.port, options.baudRateIndex);  // or the remembered line
  });
  if (options.quitAfterMs) QTimer::singleShot(*options.quitAfterMs, &Form1, [&] { Form1.close(); });
  return QApplication::exec();
}
