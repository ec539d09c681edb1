/*
 * Splits a data file held in memory into lines, and a line into fields. ReadCount and ReadLine
 * advance one shared position, so calls must follow the file's layout.
 */
#include "core/TextReader.h"

#include "core/Error.h"
#include "core/FileIo.h"
#include "core/InstallationPath.h"
#include "core/TextToInt.h"

namespace kvortel {
namespace {

constexpr char kEndOfFile = 26;

bool IsBlankOrControl(char c) {
  // Without the cast, bytes from 128 up would be negative where char is signed and pass for
  // blanks.
  return static_cast<unsigned char>(c) <= ' ';
}

}  // namespace

TextReader TextReader::Open(const std::string& fileName) {
  return TextReader(ReadFileBytes(ResolveDataFileName(fileName)));
}

TextReader::TextReader(std::string contents) : contents_(std::move(contents)) {
  if (const auto end = contents_.find(kEndOfFile); end != std::string::npos) contents_.resize(end);
}

std::int32_t TextReader::ReadCount() {
  while (position_ < contents_.size() && IsBlankOrControl(contents_[position_])) {
    if (contents_[position_++] == '\n') ++line_;
  }
  // Set after the skipping, so an error names the line of the word itself.
  lastLine_ = line_;
  const std::size_t start = position_;
  while (position_ < contents_.size() && !IsBlankOrControl(contents_[position_])) ++position_;
  const std::string_view word = std::string_view(contents_).substr(start, position_ - start);
  if (word.empty()) return 0;
  const auto count = TryTextToInt(word);
  if (!count) throw Error("Invalid numeric input");
  // Drops the rest of the count's line. For "3\r\nA" the position is still at "\r", and the first
  // record would otherwise read as empty.
  ReadLine();
  return *count;
}

std::string TextReader::ReadLine() {
  lastLine_ = line_;
  if (position_ >= contents_.size()) return {};
  std::size_t end = contents_.find('\n', position_);
  const std::size_t next = end == std::string::npos ? contents_.size() : end + 1;
  if (end == std::string::npos) {
    end = contents_.size();
  } else {
    ++line_;
  }
  if (end > position_ && contents_[end - 1] == '\r') --end;
  std::string line = contents_.substr(position_, end - position_);
  position_ = next;
  return line;
}

std::string FieldReader::Take() {
  const auto separator = rest_.find('~');
  if (separator == std::string_view::npos) return {};
  // Copied before rest_ moves on; rest_ only views the caller's line, which must outlive the
  // reader.
  std::string field(rest_.substr(0, separator));
  rest_.remove_prefix(separator + 1);
  return field;
}

}  // namespace kvortel
