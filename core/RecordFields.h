#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>

#include "core/TextReader.h"
#include "core/TextToInt.h"

namespace kvortel {

// A number stored into a narrower field keeps its low bits: 300 in 8 bits is 44.
template <typename Field>
requires std::is_unsigned_v<Field> Field LowBits(std::int32_t value) {
  return static_cast<Field>(static_cast<std::uint32_t>(value));
}

// Takes the next field of a record line as a number of the field's width.
template <typename Field>
Field TakeNumber(FieldReader& fields) {
  return LowBits<Field>(TextToInt(fields.Take()));
}

// Reads a data file's record count. A count outside 0..capacity is refused, naming the file and
// the capacity, before anything is stored.
std::size_t ReadRecordCount(TextReader& reader, const std::string& fileName, std::size_t capacity);

}  // namespace kvortel
