/*
 * Splits a data file into a count and the record lines after it, and remembers the line number of
 * each. One read position moves forward through the contents, so calls must follow the file's
 * layout: a count, then its records, then perhaps another count. ReadRecordList does this for one
 * list, and FirstBadRecord then finds the record whose number field does not convert.
 */
#include "check/DataFileLines.h"

#include <algorithm>

#include "core/TextReader.h"
#include "core/TextToInt.h"

namespace kvortel::check {
namespace {

constexpr char kEndOfFile = 26;

bool IsBlankOrControl(char c) {
  return static_cast<unsigned char>(c) <= ' ';
}

}  // namespace

DataFileLines::DataFileLines(std::string contents) : contents_(std::move(contents)) {
  if (const auto end = contents_.find(kEndOfFile); end != std::string::npos) contents_.resize(end);
}

int DataFileLines::LineAt(std::size_t position) const {
  const auto end = contents_.begin() + static_cast<std::ptrdiff_t>(position);
  return 1 + static_cast<int>(std::count(contents_.begin(), end, '\n'));
}

DataFileLines::Count DataFileLines::ReadCount() {
  while (position_ < contents_.size() && IsBlankOrControl(contents_[position_])) ++position_;
  const std::size_t start = position_;
  while (position_ < contents_.size() && !IsBlankOrControl(contents_[position_])) ++position_;
  Count count;
  count.line = LineAt(start);
  const std::string_view word = std::string_view(contents_).substr(start, position_ - start);
  if (word.empty()) {
    count.value = 0;
    return count;
  }
  if (const auto value = TryTextToInt(word)) count.value = *value;
  if (count.value) ReadLine();
  return count;
}

DataFileLines::Line DataFileLines::ReadLine() {
  Line line;
  line.number = LineAt(position_);
  if (position_ >= contents_.size()) {
    // Past the end: the line after the last one (a last line without its end counts as one).
    if (!contents_.empty() && contents_.back() != '\n') ++line.number;
    return line;
  }
  std::size_t end = contents_.find('\n', position_);
  const std::size_t next = end == std::string::npos ? contents_.size() : end + 1;
  if (end == std::string::npos) end = contents_.size();
  // The test against position_ keeps an empty line from looking at a byte before its own start.
  if (end > position_ && contents_[end - 1] == '\r') --end;
  line.text = contents_.substr(position_, end - position_);
  position_ = next;
  return line;
}

RecordList ReadRecordList(DataFileLines& file, std::size_t capacity) {
  RecordList list;
  const DataFileLines::Count count = file.ReadCount();
  list.countLine = count.line;
  if (!count.value || *count.value < 0 || static_cast<std::size_t>(*count.value) > capacity) {
    return list;
  }
  list.valid = true;
  // A count larger than the lines left still gives that many records: those past the end have
  // empty text.
  for (int k = 0; k < *count.value; ++k) list.records.push_back(file.ReadLine());
  return list;
}

std::optional<std::size_t> FirstBadRecord(const RecordList& list, const std::string& fields) {
  for (std::size_t k = 0; k < list.records.size(); ++k) {
    FieldReader reader(list.records[k].text);
    for (const char field : fields) {
      // Text fields are taken too, since each Take moves the reader on to the next field.
      const std::string text = reader.Take();
      if (field == 'n' && !TryTextToInt(text)) return k;
    }
  }
  return std::nullopt;
}

}  // namespace kvortel::check
