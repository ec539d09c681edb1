#include "app/HeadlessService.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <cerrno>
#include <cstdio>

#include "core/Cp1251.h"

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
  for (const int number : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(number, &action, nullptr);
}

}  // namespace

HeadlessService::HeadlessService(const std::string& iniPath, const CommandLine& options)
    : options_(options), station_(iniPath, options.log) {
  station_.AddObserver(*this);
  station_.SetErrorHandler([this](const std::string& text) { Report(text); });
  CatchSignals();
  signals_ = std::make_unique<QSocketNotifier>(signalPipe[0], QSocketNotifier::Read);
  QObject::connect(signals_.get(), &QSocketNotifier::activated, [this] { HandleSignal(); });
}

HeadlessService::~HeadlessService() {
  signals_.reset();
  station_.RemoveObserver(*this);
  station_.SetErrorHandler(nullptr);
}

void HeadlessService::Start() {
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
  station_.StartTimer();
}

void HeadlessService::Report(const std::string& cp1251) {
  std::fprintf(stderr, "kvortel: %s\n", Cp1251ToUtf8(cp1251).c_str());
  station_.journal.Write(cp1251);
}

void HeadlessService::HandleSignal() {
  char number = 0;
  if (::read(signalPipe[0], &number, 1) != 1) return;
  if (number == SIGHUP) {
    station_.Run([this] { station_.Reload(); });
    return;
  }
  station_.Shutdown();
  QCoreApplication::exit(0);
}

}  // namespace kvortel
