#pragma once

#include <string>

struct ssl_ctx_st;

namespace kvortel {

// The OpenSSL context the MQTT client hands to libmosquitto. The client connects libmosquitto to
// one numeric address at a time (so that every address a name resolves to can be tried), which
// libmosquitto would otherwise check the broker's certificate against and send as the TLS server
// name. Here the check is against the name the broker was configured by, done by OpenSSL itself,
// and that name is what the handshake announces (none for an IP address, as TLS wants).
// libmosquitto still loads the CA and the client certificate into the context.
class MqttTlsContext {
 public:
  // `checkName` false accepts a certificate for any host (tests only).
  MqttTlsContext(const std::string& brokerName, bool checkName);
  MqttTlsContext(const MqttTlsContext&) = delete;
  MqttTlsContext& operator=(const MqttTlsContext&) = delete;
  ~MqttTlsContext();

  // Null when OpenSSL could not make one.
  ssl_ctx_st* Context() const { return context_; }

  // Whether the handshake of `ssl` (libmosquitto's SSL*) failed because the certificate is for
  // another host.
  static bool NameMismatch(void* ssl);

 private:
  ssl_ctx_st* context_ = nullptr;
  std::string serverName_;  // sent in the handshake; empty for an IP address
};

}  // namespace kvortel
