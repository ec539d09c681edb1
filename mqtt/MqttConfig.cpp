#include "mqtt/MqttConfig.h"

#include <unistd.h>

#include <fstream>

#include "core/Error.h"

namespace kvortel {
namespace {

constexpr const char* kSection = "MQTT";

std::string HostName() {
  char name[256] = {};
  if (::gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') return "localhost";
  return name;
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
  config.host = ini.ReadString(kSection, "Host", "");
  config.port = ini.ReadInteger(kSection, "Port", 1883);
  if (!hostOverride.empty()) {
    config.port = 1883;
    SplitHostAndPort(hostOverride, config.host, config.port);
  }
  config.topic = ini.ReadString(kSection, "Topic", "kvortel");
  // A topic prefix ends without "/", so that P/status is one level below it.
  while (!config.topic.empty() && config.topic.back() == '/') config.topic.pop_back();
  if (config.topic.empty()) config.topic = "kvortel";
  config.user = ini.ReadString(kSection, "User", "");
  config.password = ini.ReadString(kSection, "Password", "");
  if (const std::string file = ini.ReadString(kSection, "PasswordFile", ""); !file.empty()) {
    std::ifstream in(file);
    if (!in || !std::getline(in, config.password)) {
      throw Error("MQTT: cannot read the password file " + file);
    }
  }
  config.clientId = ini.ReadString(kSection, "ClientId", "");
  if (config.clientId.empty()) config.clientId = "kvortel-" + HostName();
  config.discovery = ini.ReadInteger(kSection, "Discovery", 1) != 0;
  config.discoveryPrefix = ini.ReadString(kSection, "DiscoveryPrefix", "homeassistant");
  return config;
}

}  // namespace kvortel
