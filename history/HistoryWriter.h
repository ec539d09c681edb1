#pragma once

#include <sys/types.h>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "history/HistoryEntries.h"

namespace kvortel {

class HistoryStore;

// Writes batches into the history file on a thread of its own, so that a slow or failing disk
// never holds up the station. At most kQueueLimit batches wait; a further one is dropped and its
// entries counted as lost. A failure (a full disk, a busy, damaged or read-only file, a newer
// layout) is reported once; later batches keep trying, the file opened afresh for each (so that a
// read-only file made writable, or a lock let go, is taken up again), and once kWrittenToRecover
// of them in a row are written, that is reported with the number of entries lost meanwhile. A
// file removed or replaced under the writer is noticed within a second and told once; a new one
// is started at its path. Whenever a file opened again after the first time takes a batch, the
// station's whole state is wanted in it (TakeWholeStateWanted): what changed while nothing was
// written would otherwise stay wrong in the file. Rows older than `days` are removed at the start
// and once a day.
class HistoryWriter {
 public:
  static constexpr std::size_t kQueueLimit = 16;
  // Batches written in a row after a failure before the writer says it writes again.
  static constexpr int kWrittenToRecover = 3;
  // Milliseconds since 1970 UTC.
  using Clock = std::function<std::int64_t()>;
  // Called on the writer's thread with English text (the file's name in it).
  using Report = std::function<void(const std::string& text)>;

  // `clock` tells the time of the entries (the system's when empty); `steady` measures how long
  // the writer has run (the monotonic clock; `clock` when only that is given, as in tests).
  HistoryWriter(std::string file, int days, Report report, Clock clock, Clock steady = {});
  // The wall clock moving this far from the monotonic one is a step (an NTP or GPS fix, a clock
  // set by hand, a box without a real-time clock that learns the time).
  static constexpr std::int64_t kClockStepMs = 5000;
  HistoryWriter(const HistoryWriter&) = delete;
  HistoryWriter& operator=(const HistoryWriter&) = delete;
  ~HistoryWriter();  // as Stop()

  // Hands a batch over; never waits for the disk.
  void Add(HistoryBatch batch);
  // The last batch of a clean stop (its `end`): waits for room in the queue instead of being
  // dropped, so that the next start does not take a clean stop for a kill.
  void AddLast(HistoryBatch batch);
  // Waits until every batch handed over is written or given up.
  void Flush();
  // Writes what waits, then ends the thread.
  void Stop();

  std::uint64_t Dropped() const;
  // Whether every record's flags should be handed over again (the file was opened anew since the
  // last time this was asked); asking clears it. From any thread.
  bool TakeWholeStateWanted() { return wholeStateWanted_.exchange(false); }
  static std::int64_t SystemClock();
  static std::int64_t SteadyClock();

 private:
  void Loop();
  void WriteOne(const HistoryBatch& batch);
  // Told once, until writing works again; the entries count as lost.
  void Failed(const std::string& text, std::size_t entries);
  std::string Named(const std::string& reason) const;
  void RemoveOldRows();
  // Drops the store when the file at the path is no longer the one it has open.
  void NoticeASwappedFile();
  void NoticeAClockStep();
  // Whether a removal up to `cutoffMs` may go now: one that would take most of the changes at
  // once waits until the clock has been steady for a day.
  bool RemovalMayGo(std::int64_t cutoffMs);

  const std::string file_;
  const std::int64_t keepMs_;
  const Report report_;
  const Clock clock_;
  const Clock steady_;

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable idle_;
  std::condition_variable room_;  // a batch left the queue
  std::deque<HistoryBatch> queue_;
  bool writing_ = false;
  bool stopping_ = false;
  std::uint64_t dropped_ = 0;      // batches
  std::uint64_t droppedLost_ = 0;  // their entries, not yet told

  std::atomic<bool> wholeStateWanted_{false};

  // The writer's thread alone.
  std::unique_ptr<HistoryStore> store_;
  bool openedBefore_ = false;
  bool reopened_ = false;             // opened again, and not written to yet
  std::pair<dev_t, ino_t> opened_{};  // the file's device and inode when the store opened it
  bool failing_ = false;
  int writtenInARow_ = 0;
  std::uint64_t lost_ = 0;
  std::int64_t nextRemovalMs_ = 0;             // by the steady clock
  std::optional<std::int64_t> clockOffsetMs_;  // wall minus steady, as last seen
  std::int64_t steadySinceMs_ = 0;             // the steady clock at the last step (or start)
  bool toldPutOff_ = false;
  std::optional<std::int64_t> removalCutoffMs_;  // a removal under way
  std::thread thread_;
};

}  // namespace kvortel
