#include "core/RecordFields.h"

#include "core/Error.h"

namespace kvortel {

std::size_t ReadRecordCount(TextReader& reader, const std::string& fileName, std::size_t capacity) {
  const std::int32_t count = reader.ReadCount();
  if (count < 0 || static_cast<std::size_t>(count) > capacity) {
    throw Error("'" + fileName + "': " + std::to_string(count) + " records announced, at most " +
                std::to_string(capacity) + " allowed");
  }
  return static_cast<std::size_t>(count);
}

}  // namespace kvortel
