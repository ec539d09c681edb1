#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "link/Frame.h"

namespace kvortel {

// One journal line: its time stamp as written, that time in whole seconds on a day count (no time
// zone: the journal's local time is taken as it is), and the log line it recorded.
struct JournalRecord {
  std::size_t lineNumber = 0;  // 1-based
  std::string stamp;           // "YYYY-MM-DD HH:MM:SS.mmm"
  std::int64_t second = 0;
  int millisecond = 0;
  std::string text;  // unescaped, CP1251
};

// A journal file read one line at a time: memory stays the same however long the file is. Lines
// may end in LF or CR LF; empty lines are passed over. A last line without its line end (the
// program stopped while writing it) is skipped and reported through `warn`.
//
// Failures raise kvortel::Error as "<file>: error: <reason>" (the file cannot be read) or
// "<file>:<line>: error: <reason>" (a line without a valid time stamp or escape: the replay stops
// there, since a guessed line would shift its clock silently). Warnings come as
// "<file>:<line>: warning: <reason>". Error texts are CP1251, warnings UTF-8 (the file name as
// given).
class JournalReader {
 public:
  using Warn = std::function<void(const std::string& utf8)>;

  JournalReader(const std::string& fileName, Warn warn);
  JournalReader(const JournalReader&) = delete;
  JournalReader& operator=(const JournalReader&) = delete;
  ~JournalReader();

  // The next record; false at the end of the file.
  bool Next(JournalRecord& record);

  // "<file>:<line>: <severity>: <reason>", the file name as given.
  std::string Place(std::size_t line, const char* severity, std::string_view reason) const;

  // A line longer than this is refused rather than held: no journal line comes near it.
  static constexpr std::size_t kLongestLine = 1 << 20;

 private:
  bool NextLine(std::string& line);
  [[noreturn]] void Fail(std::size_t line, const char* reason) const;

  std::string fileName_;
  Warn warn_;
  std::FILE* file_ = nullptr;
  std::unique_ptr<char[]> buffer_;
  std::size_t begin_ = 0, end_ = 0;  // the part of buffer_ not taken yet
  std::size_t lineNumber_ = 0;
  std::string line_;
};

// "YYYY-MM-DD HH:MM:SS" (anything may follow) as seconds; no value when it is not a valid time.
std::optional<std::int64_t> ParseStampSecond(std::string_view stamp);
// The inverse: "YYYY-MM-DD HH:MM:SS.000".
std::string SecondStamp(std::int64_t second);

// The frame a receiver's log line "# ADDRESS CHECKSUM SIZE TEXT" records, TEXT exactly SIZE bytes;
// no value for any other line.
std::optional<TCMD> ParseFrameLine(std::string_view line);

// The line the program journals once as it starts: "Kvortel <version> started".
bool IsStartLine(std::string_view line);

}  // namespace kvortel
