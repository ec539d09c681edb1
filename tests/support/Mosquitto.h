#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <thread>

#include "support/LoopbackPort.h"
#include "support/TempDir.h"

namespace kvortel::testing {

// A real mosquitto broker in the foreground on a free loopback port, nothing kept on disk. With a
// user, only that user with that password is let in. Stopped with the fixture, or earlier by
// Stop(); Start() brings it back on the same port, with no retained messages left.
class Mosquitto {
 public:
  Mosquitto(const std::string& user = "", const std::string& password = "")
      : port_(FreeLoopbackPort()) {
    std::string config = "listener " + std::to_string(port_) +
                         " 127.0.0.1\n"
                         "persistence false\n"
                         "log_dest stdout\n";
    // As root it would switch to the mosquitto user, who may not read this test's folder.
    if (::geteuid() == 0) config += "user root\n";
    if (user.empty()) {
      config += "allow_anonymous true\n";
    } else {
      const std::string passwords = dir_.Path("passwords");
      const std::string command = "mosquitto_passwd -b -c '" + passwords + "' '" + user + "' '" +
                                  password + "' >/dev/null 2>&1";
      if (std::system(command.c_str()) != 0) throw std::runtime_error("mosquitto_passwd failed");
      config += "allow_anonymous false\npassword_file " + passwords + "\n";
    }
    dir_.Write("mosquitto.conf", config);
    Start();
  }
  Mosquitto(const Mosquitto&) = delete;
  Mosquitto& operator=(const Mosquitto&) = delete;
  ~Mosquitto() { Stop(); }

  std::uint16_t Port() const { return port_; }
  std::string Log() const { return dir_.Read("mosquitto.log"); }

  void Start() {
    const std::string config = dir_.Path("mosquitto.conf");
    const std::string log = dir_.Path("mosquitto.log");
    child_ = ::fork();
    if (child_ < 0) throw std::runtime_error("fork failed");
    if (child_ == 0) {
      const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
      ::dup2(out, STDOUT_FILENO);
      ::dup2(out, STDERR_FILENO);
      ::execlp("mosquitto", "mosquitto", "-c", config.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!Listening(port_)) {
      int status = 0;
      if (::waitpid(child_, &status, WNOHANG) == child_) {
        child_ = -1;
        throw std::runtime_error("mosquitto ended: " + Log());
      }
      if (std::chrono::steady_clock::now() > end) {
        Stop();
        throw std::runtime_error("mosquitto does not accept connections");
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }

  // A broker that stops reading: the kernel's buffers fill and stay full until Resume().
  void Pause() { ::kill(child_, SIGSTOP); }
  void Resume() { ::kill(child_, SIGCONT); }

  void Stop() {
    if (child_ <= 0) return;
    ::kill(child_, SIGKILL);
    while (::waitpid(child_, nullptr, 0) < 0 && errno == EINTR) {
    }
    child_ = -1;
  }

 private:
  TempDir dir_;
  std::uint16_t port_;
  pid_t child_ = -1;
};

}  // namespace kvortel::testing
