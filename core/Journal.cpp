#include "core/Journal.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>

#include "core/Error.h"
#include "core/FileIo.h"

namespace kvortel {

namespace {

// "YYYY-MM-DD HH:MM:SS" of the local time at `seconds`.
std::string LocalSecondText(std::time_t seconds) {
  std::tm local{};
  localtime_r(&seconds, &local);
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", local.tm_year + 1900,
                local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  return text;
}

void AppendMillis(std::string& out, int millis) {
  out += '.';
  out += static_cast<char>('0' + millis / 100);
  out += static_cast<char>('0' + millis / 10 % 10);
  out += static_cast<char>('0' + millis % 10);
}

}  // namespace

std::string JournalTimestamp() {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  std::string text = LocalSecondText(now.tv_sec);
  AppendMillis(text, static_cast<int>(now.tv_nsec / 1000000));
  return text;
}

void AppendJournalEscaped(std::string& out, std::string_view line) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (const char c : line) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\\') {
      out += "\\\\";
    } else if (byte < 32 || byte == 127) {
      out += "\\x";
      out += kHex[byte >> 4];
      out += kHex[byte & 15];
    } else {
      out += c;
    }
  }
}

Journal::~Journal() {
  scheduleFlush_ = nullptr;
  onFailure_ = nullptr;  // whoever reports may be gone already
  Flush();
  if (fd_ >= 0) ::close(fd_);
}

void Journal::Open(const std::string& fileName) {
  Flush();  // a batch belongs to the file it was written for
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  fileName_ = fileName;
  torn_ = false;
  const int error = OpenFile();
  failing_ = error != 0;
  if (error != 0) throw Error(FailureText(error));
}

void Journal::Reopen() {
  if (fileName_.empty()) return;
  Flush();
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (const int error = OpenFile(); error != 0) return Fail(error);
  if (::lseek(fd_, 0, SEEK_END) == 0) torn_ = false;  // a new file starts with a whole line
}

void Journal::Write(std::string_view line) {
  if (fileName_.empty()) return;
  const bool first = pending_.empty();
  AppendTimestamp(pending_);
  pending_ += '\t';
  AppendJournalEscaped(pending_, line);
  pending_ += '\n';
  if (!scheduleFlush_ || pending_.size() >= kBatchBytes) return Flush();
  if (first) scheduleFlush_();
}

void Journal::Flush() {
  if (pending_.empty()) return;
  // Reports made below may log, and so write here again: they go to the next batch.
  writing_.clear();
  if (torn_) writing_ += '\n';
  writing_ += pending_;
  pending_.clear();
  if (fd_ < 0) {
    if (const int error = OpenFile(); error != 0) return Fail(error);
  }
  if (const int error = Append(writing_); error != 0) return Fail(error);
  failing_ = false;
  torn_ = false;
}

// The time of day is worked out once a second; the milliseconds are added to it.
void Journal::AppendTimestamp(std::string& out) {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  if (now.tv_sec != stampedSecond_) {
    secondText_ = LocalSecondText(now.tv_sec);
    stampedSecond_ = now.tv_sec;
  }
  out += secondText_;
  AppendMillis(out, static_cast<int>(now.tv_nsec / 1000000));
}

// 0 or the error number.
int Journal::OpenFile() {
  const int fd = ::open(fileName_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return errno;
  fd_ = fd;
  return 0;
}

// Writes the whole record or, when that fails part-way, takes back the line it was cut in, keeping
// the whole lines before it. 0 or the error number.
int Journal::Append(std::string_view record) {
  std::size_t written = 0;
  while (written < record.size()) {
    const ssize_t n = ::write(fd_, record.data() + written, record.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n > 0) {
      written += static_cast<std::size_t>(n);
      continue;
    }
    const int error = n < 0 ? errno : ENOSPC;
    const std::size_t lineEnd = record.rfind('\n', written == 0 ? 0 : written - 1);
    const std::size_t whole = written == 0 || lineEnd == std::string_view::npos ? 0 : lineEnd + 1;
    if (written > whole) {
      const off_t end = ::lseek(fd_, 0, SEEK_CUR);
      if (end < 0 || ::ftruncate(fd_, end - static_cast<off_t>(written - whole)) != 0) {
        torn_ = true;
      }
    }
    return error;
  }
  return 0;
}

void Journal::Fail(int errorNumber) {
  if (failing_) return;
  failing_ = true;  // first: the report may be logged, and so come back here
  if (onFailure_) onFailure_(FailureText(errorNumber));
}

std::string Journal::FailureText(int errorNumber) const {
  return "Journal '" + fileName_ + "': " + IoErrorText(errorNumber);
}

}  // namespace kvortel
