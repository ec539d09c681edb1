#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "link/Frame.h"

namespace kvortel {

// One journal line: its time stamp as written, that time in whole seconds on a day count (no time
// zone: the journal's local time is taken as it is), and the log line it recorded.
struct JournalRecord {
  std::size_t lineNumber = 0;  // 1-based
  std::string stamp;           // "YYYY-MM-DD HH:MM:SS.mmm"
  std::int64_t second = 0;
  std::string text;  // unescaped, CP1251
};

// Every line of the journal file. Raises "Journal '<file>': <error>" when it cannot be read and
// "Journal '<file>' line N: <reason>" for a line without a valid time stamp or escape: a damaged
// journal is not replayed in part, as its gaps would shift the clock silently.
std::vector<JournalRecord> ReadJournal(const std::string& fileName);
std::vector<JournalRecord> ParseJournal(std::string_view contents, const std::string& fileName);

// "YYYY-MM-DD HH:MM:SS" (anything may follow) as seconds; no value when it is not a valid time.
std::optional<std::int64_t> ParseStampSecond(std::string_view stamp);
// The inverse: "YYYY-MM-DD HH:MM:SS.000".
std::string SecondStamp(std::int64_t second);

// The frame a receiver's log line "# ADDRESS CHECKSUM SIZE TEXT" records, TEXT exactly SIZE bytes;
// no value for any other line.
std::optional<TCMD> ParseFrameLine(std::string_view line);

}  // namespace kvortel
