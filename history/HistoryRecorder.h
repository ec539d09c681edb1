#pragma once

#include <QObject>
#include <QTimer>
#include <array>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "history/HistoryEntries.h"
#include "history/HistorySettings.h"
#include "history/HistoryWriter.h"
#include "station/Station.h"
#include "station/StationObserver.h"

namespace kvortel {

// Fills the history from the station's events: each real change of a record's on, error and
// warning flags, the program's start and end, the line's losses and reopenings, and each minute's
// frames and script errors. On the station's thread it only appends to the current batch; the
// batch goes to the writer every second, or at once when it holds kBatchLimit entries.
class HistoryRecorder final : private StationObserver {
 public:
  static constexpr std::size_t kBatchLimit = 1000;
  // The writer's reports, on the station's thread (CP1251).
  using Report = std::function<void(const std::string& cp1251)>;

  HistoryRecorder(Station& station, const HistorySettings& settings, Report report,
                  HistoryWriter::Clock clock = {});
  HistoryRecorder(const HistoryRecorder&) = delete;
  HistoryRecorder& operator=(const HistoryRecorder&) = delete;
  // The 'end' and the last batch written, the writer's thread ended, its last reports told.
  ~HistoryRecorder() override;

  // After the station has started: 'start', then every record whose flags are not the ones
  // stored last, then the second's batches.
  void Start();
  // Hands the current batch to the writer now.
  void Flush();
  HistoryWriter& Writer() { return writer_; }

 private:
  struct Seen {
    bool known = false;
    std::uint8_t code = 0;
    std::string name;  // CP1251
    int flags = 0;
  };

  void FrameReceived(const TCMD& frame) override;
  void FrameSent(std::uint8_t address, std::string_view text) override;
  void ModuleChanged(std::uint16_t position) override;
  void ObjectChanged(std::uint16_t position) override;
  void ScriptsFailed() override;
  void LineLost(const std::string& message) override;
  void LineStateChanged(StationLine::State state) override;
  void Reloaded() override;

  template <typename Record>
  void Look(char kind, std::uint16_t position, const Record& record, std::vector<Seen>& seen);
  void LookAtAll();
  void AddEvent(const char* what, const std::string& detailUtf8);
  // One more of a minute's frames or script errors.
  void Count(std::int64_t HistoryMinute::*counter);
  void Appended();
  void Deliver(const std::string& text);
  void DeliverReports();

  Station& station_;
  const Report report_;
  const HistoryWriter::Clock clock_;
  bool restating_ = false;  // the whole state is being handed over again
  std::vector<Seen> modules_;
  std::vector<Seen> objects_;
  HistoryBatch batch_;
  bool lineLost_ = false;
  bool started_ = false;

  std::mutex reportsMutex_;
  std::vector<std::string> reports_;
  QObject context_;  // on the station's thread: the reports come to it
  QTimer timer_;
  HistoryWriter writer_;
};

}  // namespace kvortel
