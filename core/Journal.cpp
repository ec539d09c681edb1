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

std::string JournalTimestamp() {
  using namespace std::chrono;
  const auto now = system_clock::now();
  const std::time_t seconds = system_clock::to_time_t(now);
  const auto millis = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm local{};
  localtime_r(&seconds, &local);
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.%03d", local.tm_year + 1900,
                local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                static_cast<int>(millis));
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
  if (fd_ >= 0) ::close(fd_);
}

void Journal::Open(const std::string& fileName) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  fileName_ = fileName;
  torn_ = false;
  const int error = OpenFile();
  failing_ = error != 0;
  if (error != 0) throw Error(FailureText(error));
}

void Journal::Write(std::string_view line) {
  if (fileName_.empty()) return;
  if (fd_ < 0) {
    if (const int error = OpenFile(); error != 0) return Fail(error);
  }
  std::string record = torn_ ? "\n" : "";
  record += JournalTimestamp();
  record += '\t';
  AppendJournalEscaped(record, line);
  record += '\n';
  if (const int error = Append(record); error != 0) return Fail(error);
  failing_ = false;
  torn_ = false;
}

// 0 or the error number.
int Journal::OpenFile() {
  const int fd = ::open(fileName_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return errno;
  fd_ = fd;
  return 0;
}

// Writes the whole record or, when that fails part-way, takes back what was written. 0 or the
// error number.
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
    if (written > 0) {
      const off_t end = ::lseek(fd_, 0, SEEK_CUR);
      if (end < 0 || ::ftruncate(fd_, end - static_cast<off_t>(written)) != 0) torn_ = true;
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
