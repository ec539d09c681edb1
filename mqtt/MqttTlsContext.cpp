#include "mqtt/MqttTlsContext.h"

#include <arpa/inet.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

namespace kvortel {
namespace {

bool IsIpAddress(const std::string& host) {
  unsigned char buffer[16];
  return ::inet_pton(AF_INET, host.c_str(), buffer) == 1 ||
         ::inet_pton(AF_INET6, host.c_str(), buffer) == 1;
}

// OpenSSL's verdict on the chain and the name, unchanged.
int OpenSslVerdict(int ok, X509_STORE_CTX*) {
  return ok;
}

// Runs as a handshake starts, after libmosquitto has set the connection up and before anything is
// written. libmosquitto names the numeric address it connects to as the server: the configured
// name takes its place. Its own certificate callback finds its client through an index it makes
// only for contexts of its own (with ours it refuses every certificate), and would check the
// numeric address: OpenSSL's own check, with the name in the context's parameters, replaces it.
void PrepareHandshake(const SSL* constSsl, int where, int) {
  if ((where & SSL_CB_HANDSHAKE_START) == 0) return;
  SSL* ssl = const_cast<SSL*>(constSsl);
  SSL_set_verify(ssl, SSL_VERIFY_PEER, &OpenSslVerdict);
  const auto* name = static_cast<const std::string*>(SSL_CTX_get_app_data(SSL_get_SSL_CTX(ssl)));
  if (name == nullptr) return;
  const char* announced = name->empty() ? nullptr : name->c_str();
  SSL_set_tlsext_host_name(ssl, announced);
}

}  // namespace

MqttTlsContext::MqttTlsContext(const std::string& brokerName, bool checkName) {
  context_ = SSL_CTX_new(TLS_client_method());
  if (context_ == nullptr) return;
  const bool ip = IsIpAddress(brokerName);
  if (!ip) serverName_ = brokerName;
  SSL_CTX_set_app_data(context_, &serverName_);
  SSL_CTX_set_info_callback(context_, &PrepareHandshake);
  if (!checkName) return;
  X509_VERIFY_PARAM* param = SSL_CTX_get0_param(context_);
  X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
  if (ip) {
    X509_VERIFY_PARAM_set1_ip_asc(param, brokerName.c_str());
  } else {
    X509_VERIFY_PARAM_set1_host(param, brokerName.c_str(), brokerName.size());
  }
}

MqttTlsContext::~MqttTlsContext() {
  SSL_CTX_free(context_);
}

bool MqttTlsContext::NameMismatch(void* ssl) {
  if (ssl == nullptr) return false;
  const long result = SSL_get_verify_result(static_cast<SSL*>(ssl));
  return result == X509_V_ERR_HOSTNAME_MISMATCH || result == X509_V_ERR_IP_ADDRESS_MISMATCH;
}

}  // namespace kvortel
