/*
 * Reads the text once from left to right, undoing the journal's two escapes and giving up at the
 * first backslash that starts neither.
 */
#include "core/JournalEscape.h"

namespace kvortel {
namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

std::optional<std::string> UnescapeJournalText(std::string_view escaped) {
  std::string line;
  line.reserve(escaped.size());
  for (std::size_t at = 0; at < escaped.size(); ++at) {
    if (escaped[at] != '\\') {
      line += escaped[at];
    } else if (at + 1 < escaped.size() && escaped[at + 1] == '\\') {
      line += '\\';
      ++at;
    } else if (at + 3 < escaped.size() && escaped[at + 1] == 'x' &&
               HexDigit(escaped[at + 2]) >= 0 && HexDigit(escaped[at + 3]) >= 0) {
      // For example \x1F gives 1 * 16 + 15 = 31. Three characters are skipped here and the loop
      // steps over the fourth.
      line += static_cast<char>(HexDigit(escaped[at + 2]) * 16 + HexDigit(escaped[at + 3]));
      at += 3;
    } else {
      return std::nullopt;
    }
  }
  return line;
}

}  // namespace kvortel
