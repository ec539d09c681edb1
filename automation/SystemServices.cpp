#include "automation/SystemServices.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

namespace kvortel {

int LocalClock::CurrentSecond() const {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return local.tm_sec;
}

void DetachedMessageProgram::Start() {
  // Fork twice so that the program is adopted by init: it outlives us and leaves no zombie.
  // Only async-signal-safe calls between fork and exec.
  const char* path = path_.c_str();
  const pid_t child = ::fork();
  if (child == 0) {
    ::setsid();
    if (::fork() == 0) {
      char name[] = "Message.exe";
      char* const argv[] = {name, nullptr};
      ::execv(path, argv);
    }
    ::_exit(0);
  }
  if (child > 0) {
    while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
}

}  // namespace kvortel
