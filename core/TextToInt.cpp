/*
 * Converts text to a signed 32-bit number in one pass over spaces, sign, base prefix and digits.
 * TryTextToInt reports bad text as no value, and TextToInt turns that into an Error.
 */
#include "core/TextToInt.h"

#include "core/Error.h"

namespace kvortel {
namespace {

int DigitValue(char c, int base) {
  // 16 lies outside both bases, so other characters give -1, as does "a" (10) in decimal.
  int value = 16;
  if (c >= '0' && c <= '9') value = c - '0';
  if (c >= 'a' && c <= 'f') value = c - 'a' + 10;
  if (c >= 'A' && c <= 'F') value = c - 'A' + 10;
  return value < base ? value : -1;
}

}  // namespace

std::optional<std::int32_t> TryTextToInt(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';

  int base = 10;
  if (i < text.size() && (text[i] == '$' || text[i] == 'x' || text[i] == 'X')) {
    base = 16;
    i += 1;
  } else if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
    base = 16;
    i += 2;
  }
  // A sign or prefix with no digits, such as "-" or "$", is no number.
  if (i == text.size()) return std::nullopt;

  // One past the largest magnitude (2^31, for -2147483648) stops the loop long before overflow.
  constexpr std::uint64_t kLimit = std::uint64_t{1} << 31;
  std::uint64_t magnitude = 0;
  for (; i < text.size(); ++i) {
    const int digit = DigitValue(text[i], base);
    if (digit < 0) return std::nullopt;
    // For "$1F" this gives 1, then 1 * 16 + 15 = 31.
    magnitude = magnitude * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(digit);
    if (magnitude > kLimit) return std::nullopt;
  }
  // 2147483648 fits only with a minus sign. The negation below runs in 64 bits because that
  // magnitude exceeds the 32-bit range.
  if (!negative && magnitude == kLimit) return std::nullopt;
  const auto value = static_cast<std::int64_t>(magnitude);
  return static_cast<std::int32_t>(negative ? -value : value);
}

std::int32_t TextToInt(std::string_view text) {
  if (const auto value = TryTextToInt(text)) return *value;
  throw Error(FormatMessage("'%s' is not a valid integer value", text));
}

}  // namespace kvortel
