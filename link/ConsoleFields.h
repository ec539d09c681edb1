#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kvortel {

// The hand console's fields as the operator typed them (UTF-8).

// A field's text as CP1251 bytes. A character CP1251 cannot hold is refused by name rather than
// sent as some other byte: "Символ U+XXXX нельзя передать: его нет в кодировке Windows-1251".
std::string ConsoleFieldBytes(std::string_view utf8);

// A number field's value (decimal or hexadecimal, as everywhere); only its low 8 bits are used
// wherever a byte is needed. Raises the conversion error for anything else.
std::uint8_t ConsoleFieldByte(std::string_view utf8);

}  // namespace kvortel
