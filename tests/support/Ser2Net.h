#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <thread>

#include "support/LoopbackPort.h"
#include "support/TempDir.h"

namespace kvortel::testing {

// A real ser2net in the foreground, serving `device` on a free loopback port: raw, or Telnet with
// RFC 2217 port control. The device's own settings are `settings` (ser2net's "9600n81" form).
// Stopped with the fixture, or earlier by Stop(); Start() brings it back on the same port.
class Ser2Net {
 public:
  Ser2Net(const std::string& device, bool telnet, const std::string& settings = "9600n81")
      : port_(FreeLoopbackPort()), telnet_(telnet) {
    const std::string accepter =
        std::string(telnet ? "telnet(rfc2217),tcp" : "tcp") + ",127.0.0.1," + std::to_string(port_);
    dir_.Write("ser2net.yaml",
               "connection: &line\n"
               "  accepter: " +
                   accepter +
                   "\n"
                   "  connector: serialdev," +
                   device + "," + settings + ",local\n");
    Start();
  }
  Ser2Net(const Ser2Net&) = delete;
  Ser2Net& operator=(const Ser2Net&) = delete;
  ~Ser2Net() { Stop(); }

  std::uint16_t TcpPort() const { return port_; }
  std::string PortName() const {
    return std::string(telnet_ ? "rfc2217" : "tcp") + "://127.0.0.1:" + std::to_string(port_);
  }
  std::string Log() const { return dir_.Read("ser2net.log"); }

  // Starts it (again) on the same port, once the previous one has been stopped.
  void Start() {
    const std::string config = dir_.Path("ser2net.yaml");
    const std::string pidFile = dir_.Path("ser2net.pid");
    const std::string log = dir_.Path("ser2net.log");
    child_ = ::fork();
    if (child_ < 0) throw std::runtime_error("fork failed");
    if (child_ == 0) {
      const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      ::dup2(out, STDOUT_FILENO);
      ::dup2(out, STDERR_FILENO);
      // -n: foreground, -d: its messages to standard output instead of syslog, -u: no lock
      // files, -P: its own pid file instead of the system's.
      ::execlp("ser2net", "ser2net", "-n", "-d", "-u", "-c", config.c_str(), "-P", pidFile.c_str(),
               static_cast<char*>(nullptr));
      ::_exit(127);
    }
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!Listening(port_)) {
      int status = 0;
      if (::waitpid(child_, &status, WNOHANG) == child_) {
        child_ = -1;
        throw std::runtime_error("ser2net ended: " + dir_.Read("ser2net.log"));
      }
      if (std::chrono::steady_clock::now() > end) {
        Stop();
        throw std::runtime_error("ser2net does not accept connections");
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }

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
  bool telnet_;
  pid_t child_ = -1;
};

}  // namespace kvortel::testing
