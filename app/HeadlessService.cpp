#include "app/HeadlessService.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <systemd/sd-daemon.h>
#include <unistd.h>

#include <QCoreApplication>
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>

#include "core/Cp1251.h"
#include "link/PortMessages.h"

namespace kvortel {
namespace {

// The signal handler only writes the signal's number here; the event loop reads it.
int signalPipe[2] = {-1, -1};

void WriteSignal(int number) {
  const int saved = errno;
  const char byte = static_cast<char>(number);
  [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &byte, 1);
  errno = saved;
}

void CatchSignals() {
  if (signalPipe[0] < 0 && ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) != 0) {
    throw std::runtime_error("socketpair failed");
  }
  ::fcntl(signalPipe[1], F_SETFL, O_NONBLOCK);
  struct sigaction action {};
  action.sa_handler = WriteSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (const int number : {SIGTERM, SIGINT, SIGHUP, SIGUSR1}) {
    ::sigaction(number, &action, nullptr);
  }
}

// To systemd, when it started the program with NOTIFY_SOCKET; otherwise nothing happens.
void Notify(const std::string& state) {
  ::sd_notify(0, state.c_str());
}

}  // namespace

HeadlessService::HeadlessService(const std::string& iniPath, const CommandLine& options)
    : options_(options), station_(iniPath, options.log) {
  station_.AddObserver(*this);
  station_.SetErrorHandler([this](const std::string& text) { Report(text); });
  CatchSignals();
  signals_ = std::make_unique<QSocketNotifier>(signalPipe[0], QSocketNotifier::Read);
  QObject::connect(signals_.get(), &QSocketNotifier::activated, [this] { HandleSignal(); });
  // Pinged from the event loop, so a loop that is stuck misses the pings and systemd restarts it.
  std::uint64_t watchdogUsec = 0;
  if (::sd_watchdog_enabled(0, &watchdogUsec) > 0 && watchdogUsec > 0) {
    watchdog_.setInterval(static_cast<int>(std::max<std::uint64_t>(watchdogUsec / 2000, 1)));
    QObject::connect(&watchdog_, &QTimer::timeout, [] { Notify("WATCHDOG=1"); });
  }
}

HeadlessService::~HeadlessService() {
  watchdog_.stop();
  signals_.reset();
  station_.RemoveObserver(*this);
  station_.SetErrorHandler(nullptr);
}

bool HeadlessService::Start() {
  if (watchdog_.interval() > 0) watchdog_.start();
  try {
    station_.OpenJournal();
  } catch (const std::exception& error) {
    std::fprintf(stderr, "kvortel: %s\n", Cp1251ToUtf8(error.what()).c_str());
  }
  station_.Run([this] { station_.Start({}); });
  try {
    station_.OpenLineAtStart(options_.port, options_.baudRateIndex);
  } catch (const std::exception& error) {
    // Once: the attempts go on in the background.
    Report(station_.line.Device() + ": " + error.what());
  }
  if (stopping_) return false;  // told to stop while the line was opening
  station_.StartTimer();
  Notify("READY=1\nSTATUS=" + LineStatus(station_.line.CurrentState()));
  return true;
}

void HeadlessService::LogLine(const std::string& cp1251) {
  // The end of a loss, told where the loss was told. Converted once: every frame's line comes
  // through here.
  static const std::string restored = Cp1251(port_messages::kLineRestored);
  if (cp1251.starts_with(restored)) {
    std::fprintf(stderr, "kvortel: %s\n", Cp1251ToUtf8(cp1251).c_str());
  }
}

void HeadlessService::LineStateChanged(StationLine::State state) {
  Notify("STATUS=" + LineStatus(state));
}

std::string HeadlessService::LineStatus(StationLine::State state) const {
  switch (state) {
    case StationLine::State::kOpen:
      return "line open: " + station_.line.Device();
    case StationLine::State::kReconnecting:
      return "line lost, reconnecting: " + station_.line.Device();
    case StationLine::State::kClosed:
      break;
  }
  return "line closed";
}

void HeadlessService::Report(const std::string& cp1251) {
  std::fprintf(stderr, "kvortel: %s\n", Cp1251ToUtf8(cp1251).c_str());
  station_.journal.Write(cp1251);
}

void HeadlessService::HandleSignal() {
  char number = 0;
  if (::read(signalPipe[0], &number, 1) != 1) return;
  switch (number) {
    case SIGUSR1:
      station_.journal.Reopen();
      return;
    case SIGHUP:
      station_.journal.Reopen();
      station_.Run([this] { station_.Reload(); });
      return;
    default:
      stopping_ = true;
      Notify("STOPPING=1");
      station_.Shutdown();
      QCoreApplication::exit(0);
  }
}

}  // namespace kvortel
