#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kvortel {

// A journal line's text back as the log line it was: \\ gives a backslash and \xHH the byte HH.
// No value when a backslash starts anything else, as no journal writes that.
std::optional<std::string> UnescapeJournalText(std::string_view escaped);

}  // namespace kvortel
