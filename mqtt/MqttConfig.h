#pragma once

#include <string>

#include "core/IniFile.h"

namespace kvortel {

// Section [MQTT] of Ini.ini. Without a host there is no MQTT at all. Texts are UTF-8 (Ini.ini's
// CP1251 converted); file names are kept as stored.
struct MqttConfig {
  std::string host;
  int port = 1883;
  std::string topic = "kvortel";  // the prefix of every topic
  std::string user;
  std::string password;  // goes to the broker only
  std::string clientId;  // unless set, one per host and topic prefix (see ReadMqttConfig)
  bool discovery = true;
  std::string discoveryPrefix = "homeassistant";
  bool log = false;  // each log line on P/log as well
  // TLS when caFile is set; tlsInsecure (tests only) skips the check of the broker's name.
  std::string caFile;
  std::string certFile;
  std::string keyFile;
  bool tlsInsecure = false;

  bool Enabled() const { return !host.empty(); }
};

// The section, with `hostOverride` ("HOST" or "HOST:PORT", `--mqtt`) over Host, and over Port
// when it has one. The password is Password, or the first line of the file PasswordFile names,
// which can be kept readable by the service alone. Without a host nothing else is read. Raises
// kvortel::Error (CP1251 text) for what would fail later or quietly: a bad override or port, a
// Topic or DiscoveryPrefix that is no topic prefix (empty, '+', '#', an empty level, '/' at
// either end, '$' at the start), an unreadable PasswordFile, CaFile, CertFile or KeyFile, and
// CertFile without KeyFile (or the reverse) or without CaFile.
MqttConfig ReadMqttConfig(const IniFile& ini, const std::string& hostOverride);

// "HOST[:PORT]" into host and port; false when the port is not 1..65535. "[v6]:port" too.
bool SplitHostAndPort(const std::string& text, std::string& host, int& port);

}  // namespace kvortel
