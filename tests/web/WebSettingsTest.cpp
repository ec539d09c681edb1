/*
 * Checks three steps against small tables: ParseListenAddress splits ADDRESS:PORT and decides what
 * counts as loopback, ReadWebSettings builds settings from an ini section plus an override, and
 * CheckWebAccess decides whether those settings may be served to a given number of users. Each
 * table row is a complete case, and failures print the row's input. Error texts are matched by
 * fragment, so the wording around a fragment may change but the fragment itself may not.
 */
#include "web/WebSettings.h"

#include <gtest/gtest.h>

#include <string>

#include "core/Error.h"
#include "core/IniFile.h"
#include "support/TempDir.h"

namespace kvortel {
namespace {

// GoogleTest builds a new fixture for each test, so no test sees another's folder. The two PEM
// files hold plain words: settings that name them must still be read, which means reading checks
// the files' presence and not their contents.
class WebSettingsTest : public ::testing::Test {
 protected:
  WebSettingsTest() {
    dir_.Write("cert.pem", "cert");
    dir_.Write("key.pem", "key");
  }

  // [Web] of the given lines; "$D" stands for the test's folder.
  IniFile Ini(const std::string& lines) {
    std::string text = "[Web]\r\n";
    text += lines;
    // The search starts again from the front after each replacement, so it ends only as long as
    // the folder's own path holds no "$D".
    for (auto at = text.find("$D"); at != std::string::npos; at = text.find("$D")) {
      text.replace(at, 2, dir_.Root().string());
    }
    // The name is the same on each call, so a later call in one test overwrites the earlier file.
    // The default users file is expected beside it.
    return IniFile(dir_.Write("Ini.ini", text));
  }

  // Returns the message of the Error raised, or "read" when nothing was. No expected fragment
  // occurs in "read", so a fault that goes unnoticed fails the caller's search.
  std::string ErrorOf(const std::string& lines, const std::string& override = "") {
    try {
      ReadWebSettings(Ini(lines), override);
    } catch (const Error& error) {
      return error.what();
    }
    return "read";
  }

  testing::TempDir dir_;
};

TEST_F(WebSettingsTest, ListenAddresses) {
  const struct {
    const char* text;
    const char* host;  // nullptr: refused
    int port;
    bool loopback;
  } cases[] = {
      {"127.0.0.1:8080", "127.0.0.1", 8080, true},
      {"127.8.9.10:1", "127.8.9.10", 1, true},
      {"localhost:65535", "localhost", 65535, true},
      {"[::1]:8080", "::1", 8080, true},
      {"[::ffff:127.0.0.1]:80", "::ffff:127.0.0.1", 80, true},
      {"0.0.0.0:8080", "0.0.0.0", 8080, false},
      {"[::]:8080", "::", 8080, false},
      {"192.168.1.5:443", "192.168.1.5", 443, false},
      {"[fe80::1]:443", "fe80::1", 443, false},
      {"[::ffff:10.0.0.1]:80", "::ffff:10.0.0.1", 80, false},
      {"[::127.0.0.1]:80", "::127.0.0.1", 80, false},  // not IPv4-mapped
      {"127.0.0.1", nullptr, 0, false},
      {"127.0.0.1:", nullptr, 0, false},
      {"127.0.0.1:0", nullptr, 0, false},
      {"127.0.0.1:65536", nullptr, 0, false},
      {"127.0.0.1:8o", nullptr, 0, false},
      {":8080", nullptr, 0, false},
      {"::1:8080", nullptr, 0, false},
      {"[::1]", nullptr, 0, false},
      {"[127.0.0.1]:80", nullptr, 0, false},
      {"127.1:80", nullptr, 0, false},
      {"house.lan:80", nullptr, 0, false},
      {"localhost.lan:80", nullptr, 0, false},
      {"[fe80::1%eth0]:80", nullptr, 0, false},
  };
  for (const auto& c : cases) {
    WebSettings settings;
    const bool parsed = ParseListenAddress(c.text, settings);
    // Has to be an ASSERT: if a refused row were parsed after all, the comparison with c.host
    // below would read a null pointer.
    ASSERT_EQ(parsed, c.host != nullptr) << c.text;
    if (!parsed) {
      EXPECT_FALSE(settings.Enabled()) << c.text;
      // The same text goes through the ini file too, where a refusal must become an error and not
      // silently turn the page off.
      EXPECT_NE(ErrorOf(std::string("Listen=") + c.text).find("is not ADDRESS:PORT"),
                std::string::npos)
          << c.text;
      continue;
    }
    EXPECT_EQ(settings.host, c.host) << c.text;
    EXPECT_EQ(settings.port, c.port) << c.text;
    EXPECT_EQ(settings.loopback, c.loopback) << c.text;
  }
}

TEST_F(WebSettingsTest, TheSection) {
  EXPECT_FALSE(ReadWebSettings(Ini(""), "").Enabled());
  // An empty Listen means off, and the missing certificate is then not reported.
  EXPECT_FALSE(ReadWebSettings(Ini("Listen=\r\nCertFile=missing.pem\r\n"), "").Enabled());

  // --web over Listen; the users file beside Ini.ini, a relative one from its folder too.
  WebSettings settings = ReadWebSettings(Ini("Listen=127.0.0.1:8080\r\n"), "[::1]:9090");
  // The host is kept without brackets, so Url() has to put them back around an IPv6 address.
  EXPECT_EQ(settings.Url(), "http://[::1]:9090/");
  EXPECT_EQ(settings.usersFile, dir_.Path("web-users"));
  settings =
      ReadWebSettings(Ini("Listen=0.0.0.0:8443\r\nCertFile=$D/cert.pem\r\nKeyFile=$D/key.pem\r\n"
                          "UsersFile=site/users\r\n"),
                      "");
  EXPECT_TRUE(settings.Tls());
  EXPECT_EQ(settings.Url(), "https://0.0.0.0:8443/");
  EXPECT_EQ(settings.usersFile, dir_.Path("site/users"));
  EXPECT_EQ(
      ReadWebSettings(Ini("Listen=localhost:80\r\nUsersFile=/etc/kvortel-users\r\n"), "").usersFile,
      "/etc/kvortel-users");

  // The last row has a good Listen and a bad override: it must fail, not fall back to Listen.
  const struct {
    std::string lines;
    std::string override;
    std::string error;
  } faults[] = {
      {"Listen=127.0.0.1:8080\r\nCertFile=$D/cert.pem\r\n", "", "KeyFile is missing"},
      {"Listen=127.0.0.1:8080\r\nKeyFile=$D/key.pem\r\n", "", "CertFile is missing"},
      {"Listen=127.0.0.1:8080\r\nCertFile=$D/none.pem\r\nKeyFile=$D/key.pem\r\n", "",
       "cannot read CertFile"},
      {"Listen=127.0.0.1:8080\r\n", "house.lan:80", "'house.lan:80' is not ADDRESS:PORT"},
  };
  for (const auto& fault : faults) {
    const std::string error = ErrorOf(fault.lines, fault.override);
    EXPECT_NE(error.find(fault.error), std::string::npos) << fault.lines << ": " << error;
  }
}

// Beyond this machine the page needs users to sign in, and without TLS their passwords cross the
// network in the clear.
TEST_F(WebSettingsTest, WhoMayBeServed) {
  WebSettings plain;
  WebSettings tls;
  // These names only make the settings count as TLS; the test writes no such files in the current
  // directory.
  tls.certFile = "cert.pem";
  tls.keyFile = "key.pem";
  const struct {
    const char* listen;
    const WebSettings* base;
    std::size_t users;
    const char* error;    // "": allowed
    const char* warning;  // "": none
  } cases[] = {
      {"127.0.0.1:8080", &plain, 0, "", ""},
      {"[::1]:8080", &plain, 0, "", ""},
      {"localhost:8080", &plain, 2, "", ""},
      {"0.0.0.0:8080", &plain, 0, "without a sign-in: add a user first", ""},
      {"[::]:8080", &tls, 0, "without a sign-in", ""},
      {"192.168.1.5:8080", &plain, 1, "", "Web: http://192.168.1.5:8080/ has no TLS"},
      {"192.168.1.5:8443", &tls, 1, "", ""},
  };
  for (const auto& c : cases) {
    // Starts from a copy, so the certificate names stay while parsing fills in the address, and no
    // row changes the base for the next.
    WebSettings settings = *c.base;
    ASSERT_TRUE(ParseListenAddress(c.listen, settings));
    std::string warning;
    std::string error;
    try {
      warning = CheckWebAccess(settings, c.users);
    } catch (const Error& raised) {
      error = raised.what();
    }
    // Searching for "" succeeds in any string, so for an allowed row the find check proves
    // nothing. This comparison is what catches an unexpected error, and the one on the warning
    // works the same way.
    EXPECT_EQ(error.empty(), *c.error == '\0') << c.listen << ": " << error;
    EXPECT_NE(error.find(c.error), std::string::npos) << c.listen << ": " << error;
    EXPECT_EQ(warning.empty(), *c.warning == '\0') << c.listen << ": " << warning;
    EXPECT_NE(warning.find(c.warning), std::string::npos) << c.listen << ": " << warning;
  }
}

}  // namespace
}  // namespace kvortel
