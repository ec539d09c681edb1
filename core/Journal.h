#pragma once

#include <functional>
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

  // Opens (creating or appending to) the file; raises "Journal '<file>': <error>". A file that
  // cannot be opened is tried again at each write, so the journal resumes once the cause is gone.
  void Open(const std::string& fileName);
  // Writes what is gathered to the file open now, then opens the file by its name again: after a
  // rotation moved it away, the lines that follow go to a new file of that name. Never raises; a
  // file that cannot be opened is reported as a failed write is, and tried again at each write.
  void Reopen();
  bool IsOpen() const { return fd_ >= 0; }
  const std::string& FileName() const { return fileName_; }

  // Called with "Journal '<file>': <error>" when writing starts to fail, and again only after a
  // write has succeeded in between: a full disk is reported once, not for every line. A failed
  // Open raised its error, which counts as that report. The callback may write to the journal.
  void SetOnFailure(std::function<void(const std::string&)> onFailure) {
    onFailure_ = std::move(onFailure);
  }

  // Nothing happens while no file is given. A failed write is not raised: the journal must never
  // stop the work it records. A line cut short by a failure is taken back, so that the file holds
  // whole lines only. Each line carries the time it was written at, also when it is batched.
  void Write(std::string_view line);

  // Batching, for a busy line: lines are gathered and written together by Flush(). The journal
  // calls `scheduleFlush` with the first line of each batch; the caller runs Flush() soon after
  // (the window does once the event at hand is handled, so a killed program loses at most the
  // lines of that one event). A batch that reaches kBatchBytes is written at once. Without
  // batching, which is the default, each line is written as it comes.
  void SetBatching(std::function<void()> scheduleFlush) {
    scheduleFlush_ = std::move(scheduleFlush);
  }
  void Flush();

  static constexpr std::size_t kBatchBytes = 64 * 1024;

 private:
  int OpenFile();
  int Append(std::string_view record);
  void Fail(int errorNumber);
  std::string FailureText(int errorNumber) const;
  void AppendTimestamp(std::string& out);

  int fd_ = -1;
  std::string fileName_;
  bool failing_ = false;
  bool torn_ = false;  // the file ends in part of a line that could not be taken back
  std::function<void(const std::string&)> onFailure_;
  std::function<void()> scheduleFlush_;
  std::string pending_;
  std::string writing_;
  long long stampedSecond_ = -1;  // the second that secondText_ shows
  std::string secondText_;
};

// Appends `line` to `out` as the journal writes it.
void AppendJournalEscaped(std::string& out, std::string_view line);

// "YYYY-MM-DD HH:MM:SS.mmm" of the current local time.
std::string JournalTimestamp();

}  // namespace kvortel
