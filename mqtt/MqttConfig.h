#pragma once

#include <string>

#include "core/IniFile.h"

namespace kvortel {

// Section [MQTT] of Ini.ini. Without a host there is no MQTT at all.
struct MqttConfig {
  std::string host;
  int port = 1883;
  std::string topic = "kvortel";  // the prefix of every topic
  std::string user;
  std::string password;  // goes to the broker only
  std::string clientId;  // kvortel-<host name> unless set
  bool discovery = true;
  std::string discoveryPrefix = "homeassistant";

  bool Enabled() const { return !host.empty(); }
};

// The section, with `hostOverride` ("HOST" or "HOST:PORT", `--mqtt`) over Host and Port. The
// password is Password, or the first line of the file PasswordFile names, which can be kept
// readable by the service alone. Raises kvortel::Error when PasswordFile cannot be read.
MqttConfig ReadMqttConfig(const IniFile& ini, const std::string& hostOverride);

// "HOST[:PORT]" into host and port; false when the port is not 1..65535. "[v6]:port" too.
bool SplitHostAndPort(const std::string& text, std::string& host, int& port);

}  // namespace kvortel
