#pragma once

#include <string>
#include <string_view>

namespace kvortel {

// The journal: every log line appended to a file as it happens, with its local time
// ("YYYY-MM-DD HH:MM:SS.mmm", a tab, the line's CP1251 bytes, LF). Each line is one write to the
// file, so a killed program loses nothing that was logged. A log line may hold any byte (frame
// texts do), so the journal writes a backslash as \\ and bytes below 32 and 127 as \xHH (two
// upper-case hexadecimal digits): each log line stays one journal line.
class Journal {
 public:
  Journal() = default;
  Journal(const Journal&) = delete;
  Journal& operator=(const Journal&) = delete;
  ~Journal();

  // Opens (creating or appending to) the file; raises the input/output error text.
  void Open(const std::string& fileName);
  bool IsOpen() const { return fd_ >= 0; }
  const std::string& FileName() const { return fileName_; }

  // Nothing happens while no file is open. A failed write is not raised: the journal must never
  // stop the work it records.
  void Write(std::string_view line);

 private:
  int fd_ = -1;
  std::string fileName_;
};

// Appends `line` to `out` as the journal writes it.
void AppendJournalEscaped(std::string& out, std::string_view line);

// "YYYY-MM-DD HH:MM:SS.mmm" of the current local time.
std::string JournalTimestamp();

}  // namespace kvortel
