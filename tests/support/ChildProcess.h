#pragma once

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <stdexcept>
#include <string>

namespace kvortel::testing {

// The user "nobody": permission bits apply to it, as they do to an operator.
constexpr uid_t kUnprivilegedId = 65534;

// Runs `work` in a forked child and returns the text it returned. With `unprivileged`, a child
// running as root first becomes "nobody", since permission bits do not stop root. Raises when the
// child fails to give its text (it crashed, or could not drop root).
inline std::string RunInChild(const std::function<std::string()>& work, bool unprivileged = false) {
  int pipe[2];
  if (::pipe(pipe) != 0) throw std::runtime_error("pipe failed");
  const pid_t child = ::fork();
  if (child < 0) throw std::runtime_error("fork failed");
  if (child == 0) {
    ::close(pipe[0]);
    if (unprivileged && ::geteuid() == 0 &&
        (::setgroups(0, nullptr) != 0 || ::setgid(kUnprivilegedId) != 0 ||
         ::setuid(kUnprivilegedId) != 0)) {
      ::_exit(2);
    }
    std::string text;
    try {
      text = work();
    } catch (...) {
      ::_exit(3);
    }
    for (std::size_t at = 0; at < text.size();) {
      const ssize_t n = ::write(pipe[1], text.data() + at, text.size() - at);
      if (n <= 0) ::_exit(4);
      at += static_cast<std::size_t>(n);
    }
    ::_exit(0);  // no exit handlers: they belong to the parent's test run
  }
  ::close(pipe[1]);
  std::string text;
  char buffer[4096];
  for (ssize_t n; (n = ::read(pipe[0], buffer, sizeof buffer)) != 0;) {
    if (n > 0) text.append(buffer, static_cast<std::size_t>(n));
    if (n < 0 && errno != EINTR) break;
  }
  ::close(pipe[0]);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    throw std::runtime_error("the child process failed, status " + std::to_string(status));
  }
  return text;
}

}  // namespace kvortel::testing
