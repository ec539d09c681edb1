/*
 * Reads a journal file as a stream of time-stamped records, and converts between calendar stamps
 * and seconds on one day count. A call to Next pulls lines through NextLine, which joins them from
 * buffered chunks, then checks the stamp, unescapes the text and fills the record. The buffer
 * offsets and the line number carry over from call to call, so records come strictly in file
 * order. Damage ends the reading with an exception, while an unfinished last line only gives a
 * warning. ParseFrameLine and IsStartLine work apart from the reader, on the text of a log line.
 */
#include "replay/JournalReading.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>

#include "core/Cp1251.h"
#include "core/Error.h"
#include "core/FileIo.h"
#include "core/JournalEscape.h"

namespace kvortel {
namespace {

// Also the index of the tab that must follow the stamp; the escaped text begins one byte later.
constexpr std::size_t kStampSize = 23;  // "YYYY-MM-DD HH:MM:SS.mmm"
constexpr std::size_t kChunk = 64 * 1024;

// Exactly `count` digits, without sign or blank. The bounds are checked here, so callers may pass
// a text that is too short and get no value.
std::optional<int> Digits(std::string_view text, std::size_t at, std::size_t count) {
  int value = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    if (i >= text.size() || text[i] < '0' || text[i] > '9') return std::nullopt;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

// Days since 1970-01-01 of a proleptic Gregorian date (H. Hinnant's days_from_civil).
std::int64_t DaysFromCivil(int y, int m, int d) {
  // January and February count as the end of the year before, which makes a leap day the last day
  // of its year. For 2024-02-29, y becomes 2023 and doy 365, and the result is day 19782.
  y -= m <= 2;
  const int era = (y >= 0 ? y : y - 399) / 400;
  const int yoe = y - era * 400;
  const int doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return static_cast<std::int64_t>(era) * 146097 + doe - 719468;
}

// `m` must already be known to be 1..12, as it indexes the table.
int DaysInMonth(int y, int m) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  return m == 2 && leap ? 29 : kDays[m - 1];
}

// A decimal number of at most 5 digits covering all of `text`.
std::optional<unsigned> Number(std::string_view text) {
  unsigned value = 0;
  if (text.empty() || text.size() > 5) return std::nullopt;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars stops at the first character that is no digit, so "12a" is refused here by its end
  // pointer.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

std::optional<std::int64_t> ParseStampSecond(std::string_view stamp) {
  const auto year = Digits(stamp, 0, 4), month = Digits(stamp, 5, 2), day = Digits(stamp, 8, 2);
  const auto hour = Digits(stamp, 11, 2), minute = Digits(stamp, 14, 2),
             second = Digits(stamp, 17, 2);
  if (!year || !month || !day || !hour || !minute || !second) return std::nullopt;
  // All the digits were found, so the stamp has at least 19 characters and these indexes exist.
  if (stamp[4] != '-' || stamp[7] != '-' || stamp[10] != ' ' || stamp[13] != ':' ||
      stamp[16] != ':')
    return std::nullopt;
  // The month is tested first: the short circuit keeps a month such as 13 out of DaysInMonth.
  if (*month < 1 || *month > 12 || *day < 1 || *day > DaysInMonth(*year, *month) || *hour > 23 ||
      *minute > 59 || *second > 59)
    return std::nullopt;
  return DaysFromCivil(*year, *month, *day) * 86400 + *hour * 3600 + *minute * 60 + *second;
}

std::string SecondStamp(std::int64_t second) {
  // H. Hinnant's civil_from_days.
  std::int64_t days = second >= 0 ? second / 86400 : (second - 86399) / 86400;
  // The day was rounded down, so this stays within 0..86399 before 1970 too: second -1 is day -1
  // and 86399, or 23:59:59.
  const std::int64_t ofDay = second - days * 86400;
  days += 719468;
  const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const std::int64_t doe = days - era * 146097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Months counted from March, 0 to 11, so 10 and 11 are January and February, which belong to the
  // next calendar year below.
  const std::int64_t mp = (5 * doy + 2) / 153;
  const std::int64_t d = doy - (153 * mp + 2) / 5 + 1;
  const std::int64_t m = mp < 10 ? mp + 3 : mp - 9;
  const std::int64_t y = yoe + era * 400 + (m <= 2);
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.000", static_cast<int>(y),
                static_cast<int>(m), static_cast<int>(d), static_cast<int>(ofDay / 3600),
                static_cast<int>(ofDay / 60 % 60), static_cast<int>(ofDay % 60));
  return text;
}

JournalReader::JournalReader(const std::string& fileName, Warn warn)
    : fileName_(fileName), warn_(std::move(warn)), buffer_(new char[kChunk]) {
  file_ = std::fopen(fileName.c_str(), "rb");
  if (!file_) {
    // Saved first, since building the message could change errno.
    const int error = errno;
    throw Error(Utf8ToCp1251Lossy(fileName_ + ": error: " + IoErrorText(error)));
  }
}

JournalReader::~JournalReader() {
  std::fclose(file_);
}

std::string JournalReader::Place(std::size_t line, const char* severity,
                                 std::string_view reason) const {
  std::string text = fileName_;
  text += ':';
  text += std::to_string(line);
  text += ": ";
  text += severity;
  text += ": ";
  text += reason;
  return text;
}

void JournalReader::Fail(std::size_t line, const char* reason) const {
  throw Error(Utf8ToCp1251Lossy(Place(line, "error", reason)));
}

// One line without its line end; false at the end of the file. The buffer is refilled as it
// empties, so only the line at hand is held.
bool JournalReader::NextLine(std::string& line) {
  line.clear();
  for (;;) {
    if (begin_ == end_) {
      begin_ = 0;
      end_ = std::fread(buffer_.get(), 1, kChunk, file_);
      if (end_ == 0) {
        if (std::ferror(file_)) {
          const int error = errno;
          throw Error(Utf8ToCp1251Lossy(fileName_ + ": error: " + IoErrorText(error)));
        }
        // Nothing gathered means the file ended right after a line end, or is empty.
        if (line.empty()) return false;
        ++lineNumber_;
        if (warn_) warn_(Place(lineNumber_, "warning", "unfinished last line skipped"));
        line.clear();
        return false;
      }
    }
    const char* from = buffer_.get() + begin_;
    const auto* lineEnd = static_cast<const char*>(std::memchr(from, '\n', end_ - begin_));
    const std::size_t taken = lineEnd ? static_cast<std::size_t>(lineEnd - from) : end_ - begin_;
    // Tested before appending, so an overlong line never grows past the limit. The line is not
    // counted yet, hence the + 1.
    if (line.size() + taken > kLongestLine) Fail(lineNumber_ + 1, "line too long");
    line.append(from, taken);
    begin_ += taken;
    if (lineEnd) {
      ++begin_;
      ++lineNumber_;
      // Done on the joined line, so a CR ending one chunk is still dropped when its LF opens the
      // next.
      if (!line.empty() && line.back() == '\r') line.pop_back();
      return true;
    }
  }
}

bool JournalReader::Next(JournalRecord& record) {
  while (NextLine(line_)) {
    // Nothing to replay and nothing damaged.
    if (line_.empty()) continue;
    // A view into line_, valid only until the next NextLine call.
    const std::string_view line = line_;
    const auto second = ParseStampSecond(line);
    const auto millisecond = Digits(line, 20, 3);
    // The size is tested before the tab's index is read.
    if (!second || line.size() < kStampSize + 1 || line[19] != '.' || !millisecond ||
        line[kStampSize] != '\t')
      Fail(lineNumber_, "no valid time stamp");
    auto text = UnescapeJournalText(line.substr(kStampSize + 1));
    if (!text) Fail(lineNumber_, "invalid escape");
    record.lineNumber = lineNumber_;
    record.stamp.assign(line.substr(0, kStampSize));
    record.second = *second;
    record.millisecond = *millisecond;
    record.text = std::move(*text);
    return true;
  }
  return false;
}

// "# 5 146 5 ALARM" gives address 5, checksum 146 and the text ALARM; with size 6 there is no
// value. Only the first three blanks separate fields, so the text may hold blanks itself.
std::optional<TCMD> ParseFrameLine(std::string_view line) {
  if (line.size() < 2 || line[0] != '#' || line[1] != ' ') return std::nullopt;
  line.remove_prefix(2);
  unsigned fields[3];
  for (unsigned& field : fields) {
    const auto blank = line.find(' ');
    if (blank == std::string_view::npos) return std::nullopt;
    const auto value = Number(line.substr(0, blank));
    if (!value) return std::nullopt;
    field = *value;
    line.remove_prefix(blank + 1);
  }
  const auto [address, checksum, size] = fields;
  if (address > 0xFF || checksum > 0xFF || size != line.size()) return std::nullopt;
  TCMD frame;
  frame.Symbol = '#';
  frame.Address = static_cast<std::uint16_t>(address);
  frame.Hash = static_cast<std::uint8_t>(checksum);
  frame.Size = static_cast<std::uint16_t>(size);
  frame.Text = std::string(line);
  return frame;
}

bool IsStartLine(std::string_view line) {
  return line.starts_with("Kvortel ") && line.ends_with(" started");
}

}  // namespace kvortel
