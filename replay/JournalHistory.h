#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>

#include "history/HistoryEntries.h"
#include "replay/JournalReplay.h"

namespace kvortel {

// The history of the time before the program kept one, from an old journal: the journal is
// replayed through the scripts, and what they did to the records becomes imported history, as the
// live recorder would have kept it. Batches of at most kBatchEntries go to the sink in time order.
class JournalHistory final : public ReplayListener {
 public:
  using Sink = std::function<void(HistoryBatch&&)>;
  static constexpr std::size_t kBatchEntries = 1000;

  // Entries at or after `untilMs` (the live history's start) are left out and counted.
  JournalHistory(Sink sink, std::optional<std::int64_t> untilMs);

  // The rest, after the replay has ended.
  void Finish();
  std::int64_t Written() const { return written_; }
  std::int64_t LeftOut() const { return leftOut_; }

  // The journal's local time as milliseconds since 1970 UTC, by the machine's time zone.
  static std::int64_t UtcMs(ReplayTime time);

 private:
  void Started(ReplayTime time, const Plan& plan) override;
  void FrameReplayed(ReplayTime time) override { Count(time, &HistoryMinute::framesIn); }
  void FrameSent(ReplayTime time) override { Count(time, &HistoryMinute::framesOut); }
  void ScriptsFailed(ReplayTime time) override { Count(time, &HistoryMinute::scriptErrors); }
  void RecordChanged(ReplayTime time, const Plan& plan, char kind, std::uint16_t position) override;

  void Compare(std::int64_t timeMs, const Plan& plan, char kind, std::uint16_t position);
  void Count(ReplayTime time, std::int64_t HistoryMinute::*counter);
  bool Keep(std::int64_t timeMs);
  void CloseMinute();
  void Flush(bool always);

  Sink sink_;
  std::optional<std::int64_t> untilMs_;
  HistoryBatch batch_;
  std::optional<HistoryMinute> minute_;
  // The flags last kept per position; -1 before any.
  std::array<int, 33> modules_;
  std::array<int, 257> objects_;
  std::int64_t written_ = 0;
  std::int64_t leftOut_ = 0;
};

}  // namespace kvortel
