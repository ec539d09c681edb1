#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kvortel {

// What the history keeps, as it travels from the station to the file in batches.

// A record as it was named when its flags changed. The kind is 'M' (module) or 'O' (object).
struct HistoryRecord {
  char kind = 'O';
  std::uint16_t position = 0;
  std::uint16_t code = 0;
  std::string name;  // UTF-8
  bool operator==(const HistoryRecord&) const = default;
};

// A record's flags (history_schema::kOn | kError | kWarning) from this moment on.
struct HistoryChange {
  std::int64_t timeMs = 0;
  HistoryRecord record;
  int flags = 0;
};

// The program's start and end, the line lost and reopened ("start", "end", "line lost",
// "line reopened", "clock step"), with the text told at the time (UTF-8).
struct HistoryEvent {
  std::int64_t timeMs = 0;
  std::string what;
  std::string detail;
};

// The traffic of one minute (its start, a multiple of 60,000 ms).
struct HistoryMinute {
  std::int64_t minuteMs = 0;
  std::int64_t framesIn = 0;
  std::int64_t framesOut = 0;
  std::int64_t scriptErrors = 0;
};

// What one transaction writes. Imported batches come from an old journal, not from the live line.
struct HistoryBatch {
  std::vector<HistoryChange> changes;
  std::vector<HistoryEvent> events;
  std::vector<HistoryMinute> minutes;
  bool imported = false;
  // Of the changes, those that only state again what the station is (after the file was opened
  // anew): not lost when the batch is, since the next whole state states them again.
  std::size_t restated = 0;

  std::size_t Size() const { return changes.size() + events.size() + minutes.size(); }
  // The entries that are lost with the batch.
  std::size_t Entries() const { return Size() - restated; }
  bool Empty() const { return Size() == 0; }
};

}  // namespace kvortel
