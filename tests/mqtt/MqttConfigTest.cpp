#include "mqtt/MqttConfig.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "core/Error.h"
#include "core/IniFile.h"
#include "support/TempDir.h"

namespace kvortel {
namespace {

using Fields = std::map<std::string, std::string>;

// The fields a case names, as text, so that each case lists only what it is about.
Fields FieldsOf(const MqttConfig& config) {
  return {{"host", config.host},
          {"port", std::to_string(config.port)},
          {"topic", config.topic},
          {"user", config.user},
          {"password", config.password},
          {"discoveryPrefix", config.discoveryPrefix},
          {"log", config.log ? "1" : "0"},
          {"caFile", config.caFile},
          {"certFile", config.certFile},
          {"keyFile", config.keyFile},
          {"tlsInsecure", config.tlsInsecure ? "1" : "0"}};
}

class MqttConfigTest : public ::testing::Test {
 protected:
  MqttConfigTest() {
    dir_.Write("ca.pem", "ca");
    dir_.Write("cert.pem", "cert");
    dir_.Write("key.pem", "key");
    dir_.Write("\xea\xeb\xfe\xf7.pem", "key");  // "ключ": a CP1251 file name
    dir_.Write("password", "secret\r\nsecond line\r\n");
  }

  // Section [MQTT] of the given lines, written as the installation writes Ini.ini: CP1251, CR LF.
  // "$D" stands for the test's folder.
  MqttConfig Read(const std::vector<std::string>& lines, const std::string& hostOverride = "") {
    std::string text = "[MQTT]\r\n";
    for (std::string line : lines) {
      if (const auto at = line.find("$D"); at != std::string::npos) {
        line.replace(at, 2, dir_.Root().string());
      }
      text += line + "\r\n";
    }
    return ReadMqttConfig(IniFile(dir_.Write("Ini.ini", text)), hostOverride);
  }

  std::string Dir() const { return dir_.Root().string(); }

 private:
  testing::TempDir dir_;
};

TEST_F(MqttConfigTest, ReadsTheSectionOrSaysWhatIsWrong) {
  const std::string ca = "CaFile=$D/ca.pem";
  const struct {
    std::vector<std::string> lines;
    std::string hostOverride;
    Fields expected;    // the fields to check
    std::string error;  // how the error text begins; empty: accepted
  } cases[] = {
      // Without a host nothing else counts, not even a bad topic.
      {{"Port=1884", "Topic=a/#"}, "", {{"host", ""}}, ""},
      {{"Host=broker", "Port=1884"},
       "",
       {{"host", "broker"},
        {"port", "1884"},
        {"topic", "kvortel"},
        {"discoveryPrefix", "homeassistant"},
        {"log", "0"},
        {"caFile", ""},
        {"tlsInsecure", "0"}},
       ""},
      {{"Host=broker"}, "", {{"port", "1883"}}, ""},
      // --mqtt HOST keeps Port; --mqtt HOST:PORT takes both.
      {{"Host=broker", "Port=1884"}, "other", {{"host", "other"}, {"port", "1884"}}, ""},
      {{"Port=1884"}, "other", {{"host", "other"}, {"port", "1884"}}, ""},
      {{"Host=broker", "Port=1884"}, "other:1999", {{"host", "other"}, {"port", "1999"}}, ""},
      {{"Host=broker", "Port=1884"}, "[::1]:1885", {{"host", "::1"}, {"port", "1885"}}, ""},
      {{"Host=broker", "Port=1884"}, "::1", {{"host", "::1"}, {"port", "1884"}}, ""},
      {{"Host=broker", "Port=1884"}, "[::1]", {{"host", "::1"}, {"port", "1884"}}, ""},
      {{"Host=broker"}, "other:0", {}, "MQTT: 'other:0' is not HOST or HOST:PORT"},
      {{"Host=broker"}, "other:65536", {}, "MQTT: 'other:65536' is not HOST or HOST:PORT"},
      {{"Host=broker"}, "other:", {}, "MQTT: 'other:' is not HOST or HOST:PORT"},
      {{"Host=broker"}, ":1884", {}, "MQTT: ':1884' is not HOST or HOST:PORT"},
      {{"Host=broker", "Port=70000"}, "", {}, "MQTT: Port 70000 is not in 1..65535"},
      // Topic prefixes: levels of UTF-8 text, no wildcards, nothing empty.
      {{"Host=b", "Topic=home/kv 1"}, "", {{"topic", "home/kv 1"}}, ""},
      {{"Host=b", "Topic=\xe4\xee\xec"}, "", {{"topic", "дом"}}, ""},
      {{"Host=b", "Topic=a/"}, "", {}, "MQTT: Topic 'a/' cannot be used: "},
      {{"Host=b", "Topic=/a"}, "", {}, "MQTT: Topic '/a' cannot be used: "},
      {{"Host=b", "Topic=a//b"}, "", {}, "MQTT: Topic 'a//b' cannot be used: "},
      {{"Host=b", "Topic=a/+/b"}, "", {}, "MQTT: Topic 'a/+/b' cannot be used: "},
      {{"Host=b", "Topic=a/#"}, "", {}, "MQTT: Topic 'a/#' cannot be used: "},
      {{"Host=b", "Topic=$SYS/a"}, "", {}, "MQTT: Topic '$SYS/a' cannot be used: "},
      {{"Host=b", "Topic="}, "", {}, "MQTT: Topic '' cannot be used: it is empty"},
      {{"Host=b", std::string("Topic=a\0b", 9)}, "", {}, "MQTT: Topic 'a"},
      // The error is the operator's CP1251 text, the value in it as stored.
      {{"Host=b", "Topic=\xe4\xee\xec/"}, "", {}, "MQTT: Topic '\xe4\xee\xec/' cannot be used: "},
      {{"Host=b", "DiscoveryPrefix=ha/x"}, "", {{"discoveryPrefix", "ha/x"}}, ""},
      {{"Host=b", "DiscoveryPrefix=ha/"}, "", {}, "MQTT: DiscoveryPrefix 'ha/' cannot be used: "},
      {{"Host=b", "DiscoveryPrefix=#"}, "", {}, "MQTT: DiscoveryPrefix '#' cannot be used: "},
      // Texts are UTF-8 on the broker.
      {{"Host=b", "User=\xcf\xe5\xf2\xf0", "Password=\xef\xe0\xf0\xee\xeb\xfc"},
       "",
       {{"user", "Петр"}, {"password", "пароль"}},
       ""},
      // The first line of the password file, without the CR of its CR LF.
      {{"Host=b", "Password=other", "PasswordFile=$D/password"}, "", {{"password", "secret"}}, ""},
      {{"Host=b", "PasswordFile=$D/none"}, "", {}, "MQTT: cannot read the password file "},
      // TLS files by their stored names.
      {{"Host=b", ca, "CertFile=$D/cert.pem", "KeyFile=$D/\xea\xeb\xfe\xf7.pem", "Log=1",
        "TlsInsecure=1"},
       "",
       {{"caFile", "$D/ca.pem"},
        {"certFile", "$D/cert.pem"},
        {"keyFile", "$D/\xea\xeb\xfe\xf7.pem"},
        {"log", "1"},
        {"tlsInsecure", "1"}},
       ""},
      {{"Host=b", ca, "CertFile=$D/cert.pem"}, "", {}, "MQTT: CertFile and KeyFile go together"},
      {{"Host=b", ca, "KeyFile=$D/key.pem"}, "", {}, "MQTT: CertFile and KeyFile go together"},
      {{"Host=b", "CertFile=$D/cert.pem", "KeyFile=$D/key.pem"},
       "",
       {},
       "MQTT: CertFile and KeyFile need CaFile"},
      {{"Host=b", "CaFile=$D/none.pem"}, "", {}, "MQTT: cannot read CaFile "},
  };
  for (const auto& c : cases) {
    std::string trace = "--mqtt '" + c.hostOverride + "'";
    for (const std::string& line : c.lines) trace += " " + line;
    SCOPED_TRACE(trace);
    try {
      const Fields fields = FieldsOf(Read(c.lines, c.hostOverride));
      EXPECT_EQ(c.error, "");
      for (auto [name, value] : c.expected) {
        if (const auto at = value.find("$D"); at != std::string::npos) value.replace(at, 2, Dir());
        EXPECT_EQ(fields.at(name), value) << name;
      }
    } catch (const Error& e) {
      EXPECT_NE(c.error, "") << e.what();
      EXPECT_EQ(std::string(e.what()).rfind(c.error, 0), 0u) << e.what();
    }
  }
}

// Two installations on one host (the window and the service, say) must not share a client id:
// the broker would throw each off in turn.
TEST_F(MqttConfigTest, DefaultClientIdIsOnePerPrefix) {
  const std::vector<std::string> prefixes = {"kvortel", "site/a", "site_a", "\xe4\xee\xec",
                                             "\xf1\xe0\xe4"};
  std::map<std::string, std::string> owners;
  for (const std::string& prefix : prefixes) {
    const std::string id = Read({"Host=b", "Topic=" + prefix}).clientId;
    EXPECT_EQ(id.rfind("kvortel-", 0), 0u) << id;
    EXPECT_TRUE(owners.emplace(id, prefix).second) << id << " twice";
    EXPECT_EQ(Read({"Host=b", "Topic=" + prefix}).clientId, id);  // the same on every start
  }
  EXPECT_EQ(Read({"Host=b", "Topic=site/a", "ClientId=\xea\xee\xf2"}).clientId, "кот");
}

}  // namespace
}  // namespace kvortel
