#pragma once

#include <QSocketNotifier>
#include <QTimer>
#include <memory>
#include <string>

#include "app/CommandLine.h"
#include "station/Station.h"
#include "station/StationObserver.h"

namespace kvortel {

// The station without windows, for an always-on box: errors and the line's restoration go to
// standard error and the journal, never to a box. SIGTERM and SIGINT close the line and end the
// event loop with 0; SIGHUP reopens the journal and reads the installation's files again; SIGUSR1
// only reopens the journal (after logrotate moved it). Under systemd (NOTIFY_SOCKET) it tells
// READY=1 once the station runs, the line's state as STATUS=, and pings the watchdog when
// WATCHDOG_USEC asks for it. Needs a QCoreApplication, and no display.
class HeadlessService final : private StationObserver {
 public:
  HeadlessService(const std::string& iniPath, const CommandLine& options);
  HeadlessService(const HeadlessService&) = delete;
  HeadlessService& operator=(const HeadlessService&) = delete;
  ~HeadlessService() override;

  // Starts the station as the main window's creation does: journal, files, line, timer. False
  // when a signal to stop came while the line was opening (the station is shut down then).
  bool Start();

  Station& station() { return station_; }

 private:
  void LineLost(const std::string& message) override { Report(message); }
  void LogLine(const std::string& cp1251) override;
  void LineStateChanged(StationLine::State state) override;
  void Report(const std::string& cp1251);
  void HandleSignal();
  std::string LineStatus(StationLine::State state) const;

  const CommandLine options_;
  Station station_;
  std::unique_ptr<QSocketNotifier> signals_;
  QTimer watchdog_;
  bool stopping_ = false;
};

}  // namespace kvortel
