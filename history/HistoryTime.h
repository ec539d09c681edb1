#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kvortel {

// A local time as the operator types it: "YYYY-MM-DD", "YYYY-MM-DD HH:MM" or
// "YYYY-MM-DD HH:MM:SS" ('T' in place of the space too), as milliseconds since 1970 UTC.
// Nothing for any other text or a date that does not exist (2025-02-30, 24:00).
// The hour the clocks go back over (it comes twice) is taken at its first time.
std::optional<std::int64_t> ParseHistoryTime(std::string_view text);
// Whether the text is a well-formed time that this zone does not have (the clocks went forward
// over it).
bool HistoryTimeSkipped(std::string_view text);

// "YYYY-MM-DD HH:MM:SS.mmm" in local time.
std::string FormatHistoryTime(std::int64_t ms);

}  // namespace kvortel
