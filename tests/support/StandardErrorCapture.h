#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>
#include <string>

namespace kvortel::testing {

// What the process writes on standard error while the object lives. It goes through a pipe, not a
// file, so a file size limit in force meanwhile does not cut it; up to a pipe's buffer (64 KiB) is
// kept, anything beyond is dropped rather than blocking the writer.
class StandardErrorCapture {
 public:
  StandardErrorCapture() {
    if (::pipe2(pipe_, O_CLOEXEC | O_NONBLOCK) != 0) throw std::runtime_error("pipe failed");
    std::fflush(stderr);
    saved_ = ::dup(STDERR_FILENO);
    ::dup2(pipe_[1], STDERR_FILENO);
  }
  StandardErrorCapture(const StandardErrorCapture&) = delete;
  StandardErrorCapture& operator=(const StandardErrorCapture&) = delete;
  ~StandardErrorCapture() {
    Restore();
    ::close(pipe_[0]);
  }

  // Ends the capture and returns what was written.
  std::string Take() {
    Restore();
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = ::read(pipe_[0], buffer, sizeof buffer)) > 0;)
      text.append(buffer, static_cast<std::size_t>(n));
    return text;
  }

 private:
  void Restore() {
    if (saved_ < 0) return;
    std::fflush(stderr);
    ::dup2(saved_, STDERR_FILENO);
    ::close(saved_);
    ::close(pipe_[1]);
    saved_ = -1;
  }

  int pipe_[2] = {-1, -1};
  int saved_ = -1;
};

}  // namespace kvortel::testing
