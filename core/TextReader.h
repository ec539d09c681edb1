#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kvortel {

// Reads a data file the way all of the system's text files are read: LF or CR LF ends a line
// and the character 26 (Ctrl-Z) ends the file.
class TextReader {
 public:
  // Raises the input/output error text when the file cannot be read.
  static TextReader Open(const std::string& fileName);
  explicit TextReader(std::string contents);

  // A count: blanks and line ends before it are skipped, the word up to the next blank or control
  // character is the number, and the rest of its line is skipped. The end of the file counts as
  // 0. A word that is not a number raises "Invalid numeric input".
  std::int32_t ReadCount();

  // The next line without its end; past the end of the file, an empty line.
  std::string ReadLine();

  // The line (from 1) the last ReadCount's word or ReadLine's line was on, for error messages.
  std::size_t LastLine() const { return lastLine_; }

 private:
  std::string contents_;
  std::size_t position_ = 0;
  std::size_t line_ = 1;  // the line `position_` is on
  std::size_t lastLine_ = 0;
};

// Takes fields from the left of a record line: the text up to the next "~", which is removed
// with it; when no "~" is left the field is empty and the line stays as it is.
class FieldReader {
 public:
  explicit FieldReader(std::string_view line) : rest_(line) {}

  std::string Take();
  // All that is left of the line: the last field, which may be empty and may hold "~".
  std::string Rest() const { return std::string(rest_); }

 private:
  std::string_view rest_;
};

}  // namespace kvortel
