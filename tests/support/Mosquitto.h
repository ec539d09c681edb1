#pragma once

#include <signal.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "support/LoopbackPort.h"
#include "support/ServerProcess.h"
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
    server_.Start({"mosquitto", "-c", dir_.Path("mosquitto.conf")}, dir_.Path("mosquitto.log"),
                  port_);
  }

  // A broker that stops reading: the kernel's buffers fill and stay full until Resume().
  void Pause() { server_.Signal(SIGSTOP); }
  void Resume() { server_.Signal(SIGCONT); }

  void Stop() { server_.Stop(); }

 private:
  TempDir dir_;
  std::uint16_t port_;
  ServerProcess server_;
};

}  // namespace kvortel::testing
