#include "replay/JournalHistory.h"

#include <ctime>

#include "core/Cp1251.h"
#include "core/Plan.h"
#include "history/HistorySchema.h"

namespace kvortel {
namespace {

constexpr std::int64_t kMinuteMs = 60'000;

}  // namespace

JournalHistory::JournalHistory(Sink sink, std::optional<std::int64_t> untilMs)
    : sink_(std::move(sink)), untilMs_(untilMs) {
  batch_.imported = true;
  modules_.fill(-1);
  objects_.fill(-1);
}

std::int64_t JournalHistory::UtcMs(ReplayTime time) {
  // The day count starts at 1970-01-01 as the epoch does, so gmtime gives the local fields back.
  const std::time_t fields = static_cast<std::time_t>(time.second);
  std::tm local{};
  gmtime_r(&fields, &local);
  local.tm_isdst = -1;  // the zone's rules decide; the repeated autumn hour is taken once
  const std::time_t utc = std::mktime(&local);
  return static_cast<std::int64_t>(utc) * 1000 + time.millisecond;
}

void JournalHistory::Started(ReplayTime time, const Plan& plan) {
  const std::int64_t timeMs = UtcMs(time);
  if (Keep(timeMs)) batch_.events.push_back({timeMs, "start", "imported from the journal"});
  for (std::uint16_t position = 1; position <= plan.ModuleCount; ++position) {
    Compare(timeMs, plan, 'M', position);
  }
  for (std::uint16_t position = 1; position <= plan.ObjectCount; ++position) {
    Compare(timeMs, plan, 'O', position);
  }
  Flush(false);
}

void JournalHistory::RecordChanged(ReplayTime time, const Plan& plan, char kind,
                                   std::uint16_t position) {
  Compare(UtcMs(time), plan, kind, position);
  Flush(false);
}

void JournalHistory::Compare(std::int64_t timeMs, const Plan& plan, char kind,
                             std::uint16_t position) {
  const bool module = kind == 'M';
  if (position == 0 || position > (module ? plan.ModuleCount : plan.ObjectCount)) return;
  int& last = module ? modules_[position] : objects_[position];
  HistoryRecord record{kind, position, 0, {}};
  int flags = 0;
  const auto look = [&](const auto& found) {
    flags = history_schema::FlagsOf(found);
    record.code = found.Code;
    if (flags != last) record.name = Cp1251ToUtf8(found.Name);
  };
  if (module) {
    look(plan.Modules[position]);
  } else {
    look(plan.Objects[position]);
  }
  // Before the first start line nothing is known of the records; a record never switched from
  // its loaded state is not a change.
  if (flags == last || (last < 0 && flags == 0)) {
    last = flags;
    return;
  }
  last = flags;
  if (Keep(timeMs)) batch_.changes.push_back({timeMs, std::move(record), flags});
}

void JournalHistory::Count(ReplayTime time, std::int64_t HistoryMinute::*counter) {
  const std::int64_t timeMs = UtcMs(time);
  const std::int64_t minuteMs = timeMs - ((timeMs % kMinuteMs) + kMinuteMs) % kMinuteMs;
  if (minute_ && minute_->minuteMs != minuteMs) CloseMinute();
  if (!minute_) minute_ = HistoryMinute{minuteMs, 0, 0, 0};
  ++((*minute_).*counter);
}

bool JournalHistory::Keep(std::int64_t timeMs) {
  if (untilMs_ && timeMs >= *untilMs_) {
    ++leftOut_;
    return false;
  }
  return true;
}

void JournalHistory::CloseMinute() {
  // A minute the live history also has is left to it: its counts would be added twice.
  if (Keep(minute_->minuteMs + kMinuteMs - 1)) batch_.minutes.push_back(*minute_);
  minute_.reset();
  Flush(false);
}

void JournalHistory::Flush(bool always) {
  if (batch_.Empty() || (!always && batch_.Size() < kBatchEntries)) return;
  written_ += static_cast<std::int64_t>(batch_.Size());
  sink_(std::move(batch_));
  batch_ = HistoryBatch{};
  batch_.imported = true;
}

void JournalHistory::Finish() {
  if (minute_) CloseMinute();
  Flush(true);
}

}  // namespace kvortel
