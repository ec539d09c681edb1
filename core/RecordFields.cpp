/*
 * Checks a data file's announced record count against its table, and words a load failure with its
 * place.
 */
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

std::string DataFileError::Located() const {
  std::string reason = what();
  // The count's own message names the file already.
  const std::string named = "'" + fileName_ + "': ";
  if (reason.starts_with(named)) reason.erase(0, named.size());
  const std::string where = "'" + fileName_ + "'" + (line_ ? " line " + std::to_string(line_) : "");
  return where + ": " + reason;
}

}  // namespace kvortel
