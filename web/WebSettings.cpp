/*
 * Turns the [Web] section and the command line's address into WebSettings, and judges whether that
 * address may be served. ReadWebSettings picks the address, has ParseListenAddress check it, and
 * only then reads the file names. CheckWebAccess is a later, separate step because it needs the
 * number of users, which comes from the users file named in the settings.
 */
#include "web/WebSettings.h"

#include <arpa/inet.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "core/Cp1251.h"
#include "core/Error.h"

namespace kvortel {
namespace {

constexpr const char* kSection = "Web";

// The bytes are in network order, as inet_pton writes them, so the 127 of a mapped address is byte
// 12.
bool LoopbackV6(const unsigned char (&address)[16]) {
  static constexpr unsigned char kOne[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  static constexpr unsigned char kMapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
  if (std::memcmp(address, kOne, sizeof kOne) == 0) return true;
  // ::ffff:127.x.y.z is IPv4's loopback seen through IPv6.
  return std::memcmp(address, kMapped, sizeof kMapped) == 0 && address[12] == 127;
}

// The file is opened only to prove that it can be read, so a wrong name fails while the settings
// are read. An unset key gives an empty name and no error.
std::string FileName(const IniFile& ini, const char* key) {
  std::string file = ini.ReadString(kSection, key, "");
  if (!file.empty() && !std::ifstream(file, std::ios::binary)) {
    std::string text = "Web: cannot read ";
    text += key;
    text += ' ';
    text += file;
    throw Error(text);
  }
  return file;
}

}  // namespace

std::string WebSettings::Url() const {
  std::string url = Tls() ? "https://" : "http://";
  // The host is stored without brackets, so a colon in it means IPv6; the brackets keep its colons
  // apart from the port's.
  const bool v6 = host.find(':') != std::string::npos;
  if (v6) url += '[';
  url += host;
  if (v6) url += ']';
  url += ':';
  url += std::to_string(port);
  url += '/';
  return url;
}

bool ParseListenAddress(const std::string& text, WebSettings& settings) {
  // The last colon, since an IPv6 address has its own: "[::1]:8080" gives "[::1]" and "8080".
  // Without brackets, "::1:8080" gives the host "::1", which the IPv4 branch refuses.
  const auto colon = text.rfind(':');
  if (colon == std::string::npos) return false;
  std::string host = text.substr(0, colon);
  const std::string digits = text.substr(colon + 1);
  // Five digits at most keep stoi from overflowing, and digits alone rule out signs and spaces.
  // "99999" passes here and fails the range check.
  if (digits.empty() || digits.size() > 5 ||
      digits.find_first_not_of("0123456789") != std::string::npos) {
    return false;
  }
  const int port = std::stoi(digits);
  if (port < 1 || port > 65535) return false;
  bool loopback = false;
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
    unsigned char address[16];
    if (::inet_pton(AF_INET6, host.c_str(), address) != 1) return false;
    loopback = LoopbackV6(address);
  } else if (host == "localhost") {
    loopback = true;
  } else {
    unsigned char address[4];
    if (::inet_pton(AF_INET, host.c_str(), address) != 1) return false;
    loopback = address[0] == 127;
  }
  // Nothing is written to the settings before every check has passed.
  settings.host = host;
  settings.port = port;
  settings.loopback = loopback;
  return true;
}

std::string WebUsersFile(const IniFile& ini) {
  const std::filesystem::path file = ini.ReadString(kSection, "UsersFile", "web-users");
  // An absolute UsersFile replaces the folder when the paths are joined; a relative one is
  // appended to it.
  return (std::filesystem::path(ini.Path()).parent_path() / file).string();
}

WebSettings ReadWebSettings(const IniFile& ini, const std::string& listenOverride) {
  WebSettings settings;
  const std::string listen =
      listenOverride.empty() ? ini.ReadString(kSection, "Listen", "") : listenOverride;
  if (listen.empty()) return settings;
  if (!ParseListenAddress(listen, settings)) {
    std::string text = "Web: '";
    // The command line's text is converted from UTF-8 for the CP1251 message, and shown as it came
    // if that fails; the file's text is used unconverted.
    text += listenOverride.empty() ? listen : TryUtf8ToCp1251(listen).value_or(listen);
    text +=
        "' is not ADDRESS:PORT (an IPv4 address, an IPv6 address in brackets or localhost, and a "
        "port in 1..65535)";
    throw Error(text);
  }
  settings.certFile = FileName(ini, "CertFile");
  settings.keyFile = FileName(ini, "KeyFile");
  // True when exactly one of the two is set.
  if (settings.certFile.empty() != settings.keyFile.empty()) {
    std::string text = "Web: CertFile and KeyFile go together, ";
    text += settings.keyFile.empty() ? "KeyFile" : "CertFile";
    text += " is missing";
    throw Error(text);
  }
  settings.usersFile = WebUsersFile(ini);
  return settings;
}

std::string CheckWebAccess(const WebSettings& settings, std::size_t userCount) {
  if (!settings.Enabled() || settings.loopback) return {};
  // Tested before TLS: encryption does not make up for having nobody to sign in.
  if (userCount == 0) {
    std::string text = "Web: listening on ";
    text += settings.Url();
    text +=
        " would open the installation to the network without a sign-in: add a user first "
        "(kvortel --add-user NAME), or listen on 127.0.0.1";
    throw Error(text);
  }
  if (!settings.Tls()) {
    std::string text = "Web: ";
    text += settings.Url();
    text +=
        " has no TLS: passwords and sessions cross the network readable by anyone on the path "
        "(set CertFile and KeyFile)";
    return text;
  }
  return {};
}

}  // namespace kvortel
