#pragma once

#include <QSocketNotifier>
#include <memory>
#include <string>

#include "app/CommandLine.h"
#include "station/Station.h"
#include "station/StationObserver.h"

namespace kvortel {

// The station without windows, for an always-on box: errors go to standard error and the
// journal, never to a box. SIGTERM and SIGINT close the line and end the event loop with 0;
// SIGHUP reads the installation's files again. Needs a QCoreApplication, and no display.
class HeadlessService final : private StationObserver {
 public:
  HeadlessService(const std::string& iniPath, const CommandLine& options);
  HeadlessService(const HeadlessService&) = delete;
  HeadlessService& operator=(const HeadlessService&) = delete;
  ~HeadlessService() override;

  // Starts the station as the main window's creation does: journal, files, line, timer.
  void Start();

  Station& station() { return station_; }

 private:
  void LineLost(const std::string& message) override { Report(message); }
  void Report(const std::string& cp1251);
  void HandleSignal();

  const CommandLine options_;
  Station station_;
  std::unique_ptr<QSocketNotifier> signals_;
};

}  // namespace kvortel
