#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/LoopbackPort.h"

namespace kvortel::testing {

// A real server run in the foreground for a test: its output appended to a log file, ready once
// it listens on its loopback port, killed and waited for by Stop() or the destructor.
class ServerProcess {
 public:
  ServerProcess() = default;
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;
  ~ServerProcess() { Stop(); }

  // Runs `arguments` (the program first) and waits until something listens on `port`.
  void Start(const std::vector<std::string>& arguments, const std::string& log,
             std::uint16_t port) {
    child_ = ::fork();
    if (child_ < 0) throw std::runtime_error("fork failed");
    if (child_ == 0) {
      const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
      ::dup2(out, STDOUT_FILENO);
      ::dup2(out, STDERR_FILENO);
      std::vector<char*> argv;
      for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
      argv.push_back(nullptr);
      ::execvp(argv[0], argv.data());
      ::_exit(127);
    }
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!Listening(port)) {
      int status = 0;
      if (::waitpid(child_, &status, WNOHANG) == child_) {
        child_ = -1;
        throw std::runtime_error(arguments[0] + " ended: " + Read(log));
      }
      if (std::chrono::steady_clock::now() > end) {
        Stop();
        throw std::runtime_error(arguments[0] + " does not accept connections");
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }

  void Signal(int number) const {
    if (child_ > 0) ::kill(child_, number);
  }

  void Stop() {
    if (child_ <= 0) return;
    ::kill(child_, SIGKILL);
    while (::waitpid(child_, nullptr, 0) < 0 && errno == EINTR) {
    }
    child_ = -1;
  }

 private:
  static std::string Read(const std::string& file) {
    std::ostringstream text;
    text << std::ifstream(file).rdbuf();
    return text.str();
  }

  pid_t child_ = -1;
};

}  // namespace kvortel::testing
