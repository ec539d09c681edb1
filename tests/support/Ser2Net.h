#pragma once

#include <signal.h>
#include <unistd.h>

#include <cstdint>
#include <stdexcept>
#include <string>

#include "support/LoopbackPort.h"
#include "support/ServerProcess.h"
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
    // -n: foreground, -d: its messages to standard output instead of syslog, -u: no lock files,
    // -P: its own pid file instead of the system's.
    server_.Start({"ser2net", "-n", "-d", "-u", "-c", dir_.Path("ser2net.yaml"), "-P",
                   dir_.Path("ser2net.pid")},
                  dir_.Path("ser2net.log"), port_);
  }

  void Stop() { server_.Stop(); }

 private:
  TempDir dir_;
  std::uint16_t port_;
  bool telnet_;
  ServerProcess server_;
};

}  // namespace kvortel::testing
