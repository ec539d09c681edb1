#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace kvortel {

// The system's one text-to-integer conversion: leading spaces, an optional sign, then decimal
// digits, or hexadecimal digits after "$", "x", "X", "0x" or "0X", running to the end of the
// text and fitting a signed 32-bit integer. Anything else gives no value.
std::optional<std::int32_t> TryTextToInt(std::string_view text);

// As TryTextToInt, but raises "'%s' is not a valid integer value" for text that is not a number.
std::int32_t TextToInt(std::string_view text);

}  // namespace kvortel
