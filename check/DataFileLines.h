#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace kvortel::check {

// A data file read the way TextReader reads it, but keeping where each line starts, so that a
// record can be reported at its line in the file.
class DataFileLines {
 public:
  explicit DataFileLines(std::string contents);

  struct Line {
    int number = 0;  // 1-based; past the end of the file, the line after the last
    std::string text;
  };

  // As TextReader::ReadCount: the count (no value when it is not a number) and its line.
  struct Count {
    std::optional<int> value;
    int line = 0;
  };
  Count ReadCount();
  Line ReadLine();

 private:
  int LineAt(std::size_t position) const;

  std::string contents_;
  std::size_t position_ = 0;
};

// One list of records as the loaders read it: the count's line and each record's line. `valid`
// is false when the count is refused (not a number, or outside 0..capacity).
struct RecordList {
  bool valid = false;
  int countLine = 0;
  std::vector<DataFileLines::Line> records;
};
RecordList ReadRecordList(DataFileLines& file, std::size_t capacity);

// The index (0-based) of the first record whose fields do not convert, reading fields in order:
// 'n' a number field, 's' a text field; no value when every record converts.
std::optional<std::size_t> FirstBadRecord(const RecordList& list, const std::string& fields);

}  // namespace kvortel::check
