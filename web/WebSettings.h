#pragma once

#include <cstddef>
#include <string>

#include "core/IniFile.h"

namespace kvortel {

// Section [Web] of Ini.ini. Without an address to listen on there is no web server.
struct WebSettings {
  std::string host;  // "localhost", or an IPv4 or IPv6 address (without brackets); empty: none
  int port = 0;
  bool loopback = false;  // only this machine can connect
  // TLS when both are set; as stored, relative to the current folder like MQTT's TLS files.
  std::string certFile;
  std::string keyFile;
  // Beside Ini.ini unless set; a relative name is taken from Ini.ini's folder too, so that
  // --add-user run from any folder changes the file the station reads.
  std::string usersFile;

  bool Enabled() const { return !host.empty(); }
  bool Tls() const { return !certFile.empty(); }
  std::string Url() const;  // "http://127.0.0.1:8080/", "https://[::1]:8443/"
};

// "ADDRESS:PORT" into the settings' host, port and loopback: an IPv4 address, an IPv6 address in
// brackets or "localhost", and a port in 1..65535. Host names other than localhost are refused:
// which of their addresses would be listened on is not the operator's to see. False when the
// text is none of these; the settings are then unchanged.
bool ParseListenAddress(const std::string& text, WebSettings& settings);

// The users file of the installation whose configuration is `ini`.
std::string WebUsersFile(const IniFile& ini);

// The section, with `listenOverride` (--web) over Listen. Raises kvortel::Error (CP1251 text) for
// an address that is none, CertFile without KeyFile or the reverse, and a TLS file that cannot be
// read. Without an address nothing else is read.
WebSettings ReadWebSettings(const IniFile& ini, const std::string& listenOverride);

// Whether the page may be served to whom the address lets in, with `userCount` users in the
// users file. Raises kvortel::Error when an address beyond this machine has no users to sign in
// (the page would be open to the network); returns a warning for a password that would cross the
// network unencrypted, or nothing.
std::string CheckWebAccess(const WebSettings& settings, std::size_t userCount);

}  // namespace kvortel
