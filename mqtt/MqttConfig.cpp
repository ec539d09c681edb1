#include "mqtt/MqttConfig.h"

#include <unistd.h>

#include <fstream>

#include "core/Cp1251.h"
#include "core/Error.h"
#include "mqtt/MqttPayloads.h"

namespace kvortel {
namespace {

constexpr const char* kSection = "MQTT";

std::string HostName() {
  char name[256] = {};
  if (::gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') return "localhost";
  return name;
}

// Why `prefix` cannot begin every topic we publish and subscribe to, or nothing when it can.
// Wildcards and empty levels would make our own subscriptions match what they should not.
const char* PrefixFault(std::string_view prefix) {
  if (prefix.empty()) return "it is empty";
  if (prefix.find_first_of("+#") != std::string_view::npos) {
    return "'+' and '#' are wildcards, not characters of a topic";
  }
  if (prefix.front() == '/' || prefix.back() == '/') return "it may not begin or end with '/'";
  if (prefix.find("//") != std::string_view::npos) return "it has an empty level ('//')";
  if (prefix.find('\0') != std::string_view::npos) return "it holds a NUL character";
  // The broker keeps $-topics for itself, and '#' subscriptions never see them.
  if (prefix.front() == '$') return "topics beginning with '$' are the broker's";
  return nullptr;
}

// The value of `key` as UTF-8, refused when it is no topic prefix. Error texts are CP1251, as
// the value in them.
std::string ReadPrefix(const IniFile& ini, const char* key, const char* defaultValue) {
  const std::string stored = ini.ReadString(kSection, key, defaultValue);
  if (const char* fault = PrefixFault(stored)) {
    throw Error(std::string("MQTT: ") + key + " '" + stored + "' cannot be used: " + fault);
  }
  return Cp1251ToUtf8(stored);
}

std::string ReadText(const IniFile& ini, const char* key) {
  return Cp1251ToUtf8(ini.ReadString(kSection, key, ""));
}

// The first line of the file, without the CR of a CR LF line end.
std::string ReadPasswordFile(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  std::string line;
  if (!in || !std::getline(in, line)) throw Error("MQTT: cannot read the password file " + file);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

// A TLS file the client will need: refused now rather than when the first connection fails.
std::string ReadFileName(const IniFile& ini, const char* key) {
  std::string file = ini.ReadString(kSection, key, "");
  if (!file.empty() && !std::ifstream(file, std::ios::binary)) {
    throw Error(std::string("MQTT: cannot read ") + key + " " + file);
  }
  return file;
}

}  // namespace

bool SplitHostAndPort(const std::string& text, std::string& host, int& port) {
  const auto bracket = text.rfind(']');
  const auto colon = text.rfind(':');
  const bool hasPort = colon != std::string::npos &&
                       (bracket == std::string::npos ? text.find(':') == colon : colon > bracket);
  host = hasPort ? text.substr(0, colon) : text;
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  }
  if (!hasPort) return !host.empty();
  const std::string digits = text.substr(colon + 1);
  if (digits.empty() || digits.size() > 5 ||
      digits.find_first_not_of("0123456789") != std::string::npos) {
    return false;
  }
  port = std::stoi(digits);
  return !host.empty() && port >= 1 && port <= 65535;
}

MqttConfig ReadMqttConfig(const IniFile& ini, const std::string& hostOverride) {
  MqttConfig config;
  config.host = ReadText(ini, "Host");
  config.port = ini.ReadInteger(kSection, "Port", 1883);
  if (!hostOverride.empty()) {
    // Without a port the override keeps the one of Ini.ini.
    std::string host;
    int port = config.port;
    if (!SplitHostAndPort(hostOverride, host, port)) {
      throw Error("MQTT: '" + TryUtf8ToCp1251(hostOverride).value_or(hostOverride) +
                  "' is not HOST or HOST:PORT");
    }
    config.host = host;
    config.port = port;
  }
  // The rest of an unused section stops nothing.
  if (!config.Enabled()) return config;
  if (config.port < 1 || config.port > 65535) {
    throw Error("MQTT: Port " + std::to_string(config.port) + " is not in 1..65535");
  }
  config.topic = ReadPrefix(ini, "Topic", "kvortel");
  config.user = ReadText(ini, "User");
  config.password = ReadText(ini, "Password");
  if (const std::string file = ini.ReadString(kSection, "PasswordFile", ""); !file.empty()) {
    config.password = ReadPasswordFile(file);
  }
  config.clientId = ReadText(ini, "ClientId");
  // One installation per prefix: two with the same id would throw each other off the broker.
  if (config.clientId.empty()) {
    config.clientId = "kvortel-" + HostName() + "-" + PrefixId(config.topic);
  }
  config.discovery = ini.ReadInteger(kSection, "Discovery", 1) != 0;
  config.discoveryPrefix = ReadPrefix(ini, "DiscoveryPrefix", "homeassistant");
  config.log = ini.ReadInteger(kSection, "Log", 0) != 0;
  config.caFile = ReadFileName(ini, "CaFile");
  config.certFile = ReadFileName(ini, "CertFile");
  config.keyFile = ReadFileName(ini, "KeyFile");
  config.tlsInsecure = ini.ReadInteger(kSection, "TlsInsecure", 0) != 0;
  if (config.certFile.empty() != config.keyFile.empty()) {
    throw Error(std::string("MQTT: CertFile and KeyFile go together, ") +
                (config.keyFile.empty() ? "KeyFile" : "CertFile") + " is missing");
  }
  if (!config.certFile.empty() && config.caFile.empty()) {
    throw Error("MQTT: CertFile and KeyFile need CaFile: without it there is no TLS");
  }
  return config;
}

}  // namespace kvortel
