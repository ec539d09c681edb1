#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "core/Error.h"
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

// A data file that did not load. what() is the reason alone, as the loaders have always given it;
// the file and the line (0: the file could not be read) come with it for the messages that need
// to say where.
class DataFileError : public Error {
 public:
  DataFileError(const std::string& reason, std::string fileName, std::size_t line)
      : Error(reason), fileName_(std::move(fileName)), line_(line) {}
  const std::string& FileName() const { return fileName_; }
  std::size_t Line() const { return line_; }
  // "'<file>' line <n>: <reason>", or "'<file>': <reason>" when it could not be read.
  std::string Located() const;

 private:
  std::string fileName_;
  std::size_t line_;
};

// Opens the file and reads it with `read`, raising any failure as a DataFileError at the line the
// reader had reached.
template <typename Read>
void ReadDataFile(const std::string& fileName, Read read) {
  std::optional<TextReader> reader;
  try {
    reader.emplace(TextReader::Open(fileName));
    read(*reader);
  } catch (const DataFileError&) {
    throw;
  } catch (const Error& error) {
    throw DataFileError(error.what(), fileName, reader ? reader->LastLine() : 0);
  }
}

}  // namespace kvortel
