#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kvortel {

// The system's 8-bit text is Windows-1251. These convert between it and UTF-8, the encoding of
// our source files and of the Linux world around us.

std::string Cp1251ToUtf8(std::string_view cp1251);

// No value when a character has no CP1251 byte (or the UTF-8 is broken).
std::optional<std::string> TryUtf8ToCp1251(std::string_view utf8);

// Every character CP1251 has as its byte, any other (and each broken UTF-8 sequence) as '?': for
// outside texts that must reach a CP1251 log whatever they hold.
std::string Utf8ToCp1251Lossy(std::string_view utf8);

// For the program's own fixed texts, which are all CP1251 characters.
std::string Cp1251(std::string_view utf8);

// The small letter of a CP1251 capital (Latin, Cyrillic, and the Cyrillic letters of other
// languages such as Ї, Ў, Ђ); any other byte as it is.
unsigned char Cp1251ToLower(unsigned char c);

}  // namespace kvortel
