#pragma once

#include <cstdlib>
#include <stdexcept>
#include <string>

#include "support/TempDir.h"

namespace kvortel::testing {

// Certificates for TLS tests, made once per test run with the openssl command line (EC P-256
// keys, quick to make): a CA; from it a server certificate naming localhost, 127.0.0.1 and the
// test name broker.ipv6-first.test, one naming only elsewhere.invalid, one naming only the address
// 127.0.0.1, and a client certificate; and a second CA nothing is signed by.
class TestCertificates {
 public:
  static const TestCertificates& Get() {
    static const TestCertificates certificates;
    return certificates;
  }

  std::string ca;
  std::string otherCa;
  std::string server;
  std::string serverKey;
  std::string elsewhere;
  std::string elsewhereKey;
  std::string addressOnly;
  std::string addressOnlyKey;
  std::string client;
  std::string clientKey;

 private:
  TestCertificates() {
    ca = MakeCa("ca");
    otherCa = MakeCa("other-ca");
    server = Sign("server", "localhost",
                  "subjectAltName=DNS:localhost,IP:127.0.0.1,DNS:broker.ipv6-first.test\n"
                  "extendedKeyUsage=serverAuth\n");
    serverKey = dir_.Path("server.key");
    elsewhere = Sign("elsewhere", "elsewhere.invalid",
                     "subjectAltName=DNS:elsewhere.invalid\nextendedKeyUsage=serverAuth\n");
    elsewhereKey = dir_.Path("elsewhere.key");
    addressOnly = Sign("address-only", "127.0.0.1",
                       "subjectAltName=IP:127.0.0.1\nextendedKeyUsage=serverAuth\n");
    addressOnlyKey = dir_.Path("address-only.key");
    client = Sign("client", "kvortel-client", "extendedKeyUsage=clientAuth\n");
    clientKey = dir_.Path("client.key");
  }

  static constexpr const char* kNewKey =
      "openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 365 ";

  void Run(const std::string& command) const {
    if (std::system((command + " >>'" + dir_.Path("openssl.log") + "' 2>&1").c_str()) != 0) {
      throw std::runtime_error("openssl failed: " + dir_.Read("openssl.log"));
    }
  }

  std::string MakeCa(const std::string& name) const {
    Run(std::string(kNewKey) + "-x509 -subj '/CN=Kvortel test " + name + "' -keyout '" +
        dir_.Path(name + ".key") + "' -out '" + dir_.Path(name + ".crt") + "'");
    return dir_.Path(name + ".crt");
  }

  std::string Sign(const std::string& name, const std::string& commonName,
                   const std::string& extensions) {
    static int serial = 1;
    const std::string extensionFile = dir_.Write(name + ".ext", extensions);
    Run(std::string(kNewKey) + "-subj '/CN=" + commonName + "' -keyout '" +
        dir_.Path(name + ".key") + "' -out '" + dir_.Path(name + ".csr") + "'");
    Run("openssl x509 -req -days 365 -set_serial " + std::to_string(++serial) + " -in '" +
        dir_.Path(name + ".csr") + "' -CA '" + dir_.Path("ca.crt") + "' -CAkey '" +
        dir_.Path("ca.key") + "' -extfile '" + extensionFile + "' -out '" +
        dir_.Path(name + ".crt") + "'");
    return dir_.Path(name + ".crt");
  }

  TempDir dir_;
};

}  // namespace kvortel::testing
