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
#include "support/TestCertificates.h"

namespace kvortel::testing {

struct MosquittoOptions {
  // With a user, only that user with that password is let in.
  std::string user;
  std::string password;
  // TLS on the listener with the test CA's certificate for localhost and 127.0.0.1, the one for
  // elsewhere.invalid, or the one for the address 127.0.0.1 alone.
  enum class Tls { kNone, kLocalhost, kElsewhere, kAddressOnly } tls = Tls::kNone;
  // Clients must show a certificate from the test CA (TLS only).
  bool requireClientCertificate = false;
  // The lines of an acl_file (mosquitto.conf(5)); none when empty.
  std::string acl;
  // More mosquitto.conf lines, e.g. "max_queued_messages 0\n" for a subscriber at QoS 1 that
  // takes more than the default 1000 retained messages at once.
  std::string config;
};

// A real mosquitto broker in the foreground on a free loopback port, nothing kept on disk.
// Stopped with the fixture, or earlier by Stop(); Start() brings it back on the same port, with
// no retained messages left.
class Mosquitto {
 public:
  Mosquitto(const std::string& user = "", const std::string& password = "")
      : Mosquitto(Credentials(user, password)) {}
  explicit Mosquitto(const MosquittoOptions& options) : port_(FreeLoopbackPort()) {
    std::string config = "listener " + std::to_string(port_) +
                         " 127.0.0.1\n"
                         "persistence false\n"
                         "log_dest stdout\n";
    // As root it would switch to the mosquitto user, who may not read this test's folder.
    if (::geteuid() == 0) config += "user root\n";
    if (options.user.empty()) {
      config += "allow_anonymous true\n";
    } else {
      const std::string passwords = dir_.Path("passwords");
      const std::string command = "mosquitto_passwd -b -c '" + passwords + "' '" + options.user +
                                  "' '" + options.password + "' >/dev/null 2>&1";
      if (std::system(command.c_str()) != 0) throw std::runtime_error("mosquitto_passwd failed");
      config += "allow_anonymous false\npassword_file " + passwords + "\n";
    }
    if (options.tls != MosquittoOptions::Tls::kNone) {
      const TestCertificates& certificates = TestCertificates::Get();
      using Tls = MosquittoOptions::Tls;
      const std::string* certificate = &certificates.server;
      const std::string* key = &certificates.serverKey;
      if (options.tls == Tls::kElsewhere) {
        certificate = &certificates.elsewhere;
        key = &certificates.elsewhereKey;
      } else if (options.tls == Tls::kAddressOnly) {
        certificate = &certificates.addressOnly;
        key = &certificates.addressOnlyKey;
      }
      config +=
          "cafile " + certificates.ca + "\ncertfile " + *certificate + "\nkeyfile " + *key + "\n";
      if (options.requireClientCertificate) config += "require_certificate true\n";
    }
    if (!options.acl.empty()) config += "acl_file " + dir_.Write("acl", options.acl) + "\n";
    config += options.config;
    dir_.Write("mosquitto.conf", config);
    Start();
  }
  Mosquitto(const Mosquitto&) = delete;
  Mosquitto& operator=(const Mosquitto&) = delete;
  ~Mosquitto() { Stop(); }

  static MosquittoOptions Credentials(const std::string& user, const std::string& password) {
    MosquittoOptions options;
    options.user = user;
    options.password = password;
    return options;
  }
  static MosquittoOptions WithTls(MosquittoOptions::Tls tls,
                                  bool requireClientCertificate = false) {
    MosquittoOptions options;
    options.tls = tls;
    options.requireClientCertificate = requireClientCertificate;
    return options;
  }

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
