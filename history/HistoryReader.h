#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "history/HistoryEntries.h"
#include "history/HistoryThinning.h"
#include "history/Sqlite.h"

namespace kvortel {

// A record as the operator names it: its kind and position ("O3", "M2"). Its code and name may
// have changed over time; the history keeps each naming as a row of its own.
struct HistoryRecordKey {
  char kind = 'O';
  int position = 0;
  auto operator<=>(const HistoryRecordKey&) const = default;
};
std::optional<HistoryRecordKey> ParseHistoryRecordKey(std::string_view text);
std::string HistoryRecordKeyText(const HistoryRecordKey& key);

// One record's problem spans (flag history_schema::kError or kWarning each), under its latest
// code and name.
struct HistoryProblemRow {
  HistoryRecord record;
  std::vector<HistorySpan> spans;
};

// Traffic summed over buckets of whole minutes, each named by its start.
struct HistoryTraffic {
  std::int64_t bucketMs = 60000;
  std::vector<HistoryMinute> buckets;
};

// The history file read without changing it, as the CSV export and the web page ask. Ranges are
// [sinceMs, untilMs). Raises SqliteError for a file that cannot be read or is not a history.
class HistoryReader {
 public:
  static constexpr std::int64_t kNoLimitBefore = std::numeric_limits<std::int64_t>::min();
  static constexpr std::int64_t kNoLimitAfter = std::numeric_limits<std::int64_t>::max();

  explicit HistoryReader(const std::string& file);

  // The records known, under their latest code and name, modules first, by position.
  std::vector<HistoryRecord> Records();
  // The changes of one record (or all) in the range in time order, after the state each record
  // had just before it (its last change before `sinceMs`, with that change's time).
  void Changes(const std::optional<HistoryRecordKey>& record, std::int64_t sinceMs,
               std::int64_t untilMs, const std::function<void(const HistoryChange&)>& each);
  // A record's flags over the range, exact while there are at most two changes per pixel of
  // `width`, thinned to pixels beyond that.
  std::vector<HistorySpan> Timeline(const HistoryRecordKey& record, std::int64_t sinceMs,
                                    std::int64_t untilMs, int width);
  // The problem spans overlapping the range (clipped to it; a lasting one up to `untilMs`), per
  // record with any, at least a pixel wide, touching ones joined.
  std::vector<HistoryProblemRow> Problems(std::int64_t sinceMs, std::int64_t untilMs, int width);
  // The traffic of the minutes the range touches, summed into buckets of whole minutes (from the
  // minute `sinceMs` falls in), at most about `width` of them.
  HistoryTraffic Minutes(std::int64_t sinceMs, std::int64_t untilMs, int width);

 private:
  struct Naming {
    std::int64_t id = 0;
    HistoryRecord record;
    std::int64_t lastMs = 0;  // its latest change, or the smallest time without any
  };
  std::vector<Naming> Namings();
  std::vector<std::int64_t> IdsOf(const HistoryRecordKey& key);
  // A record's last change before `sinceMs` over all its namings; none without one.
  std::optional<HistoryChange> Before(const std::vector<Naming>& namings,
                                      const HistoryRecordKey& key, std::int64_t sinceMs);

  SqliteDatabase db_;
};

}  // namespace kvortel
