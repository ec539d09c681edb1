/*
 * Pins down the text the MQTT side writes and accepts, with no broker or Qt event loop involved.
 * Most tests walk a table of cases: outgoing frame and record JSON is compared character by
 * character, while incoming commands, action lists and function codes are checked for the
 * converted value or for how they are refused. Program text is CP1251 and MQTT text is UTF-8, so
 * expected values pass through Cp1251() wherever the program's side is meant. The Home Assistant
 * tests build on the prefix id: it has to be unique, and it recurs in the topics and ids of the
 * discovery messages, whose removals must hit the same topics.
 */
#include "mqtt/MqttPayloads.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/Cp1251.h"
#include "core/Error.h"

namespace kvortel {
namespace {

// Uses EXPECT rather than ASSERT because ASSERT can only return from a void function. After a
// failed parse the caller goes on with an empty object, and the failure is already recorded with
// the offending text.
QJsonObject ParsedObject(const std::string& json) {
  QJsonParseError error;
  const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(json), &error);
  EXPECT_EQ(error.error, QJsonParseError::NoError) << json;
  EXPECT_TRUE(document.isObject()) << json;
  return document.object();
}

// Compares strings, not parsed objects, so key order, spacing and the way characters are escaped
// are all part of the contract.
TEST(MqttPayloadsTest, FrameJsonIsExact) {
  const struct {
    std::uint8_t address;
    // Written out as passed in: the cases use arbitrary values that need not fit the text.
    std::uint8_t checksum;
    // CP1251 bytes, which "size" and "hex" describe: "Котёл" is 5 bytes here, though its UTF-8
    // form in the JSON takes 10. A text holding a zero byte needs the explicit length, or it would
    // end there.
    std::string text;
    std::string json;
  } cases[] = {
      {5, 146, "ALARM",
       R"({"address":5,"checksum":146,"size":5,"text":"ALARM","hex":"414c41524d"})"},
      {255, 0, Cp1251("Котёл"),
       R"({"address":255,"checksum":0,"size":5,"text":"Котёл","hex":"caeef2b8eb"})"},
      {0, 7, std::string("\x00\x1f\x7f\"\\", 5),
       R"({"address":0,"checksum":7,"size":5,"text":"\u0000\u001f\u007f\"\\","hex":"001f7f225c"})"},
      {1, 1, "a\nb\r\tc",
       R"({"address":1,"checksum":1,"size":6,"text":"a\nb\r\tc","hex":"610a620d0963"})"},
      {1, 2, "\xff", R"({"address":1,"checksum":2,"size":1,"text":"я","hex":"ff"})"},
      // 0x98 has no character: the text says so, the hex keeps the byte.
      {1, 3, "\x98", R"({"address":1,"checksum":3,"size":1,"text":"�","hex":"98"})"},
      {9, 9, "", R"({"address":9,"checksum":9,"size":0,"text":"","hex":""})"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FrameJson(c.address, c.checksum, c.text), c.json);
  }
}

TEST(MqttPayloadsTest, RecordStateJsonIsExact) {
  EXPECT_EQ(RecordStateJson(21, Cp1251("Котёл"), false, true, false),
            R"({"code":21,"name":"Котёл","on":false,"error":true,"warning":false})");
  // A negative code keeps its sign, and a quote in the name is escaped so that the JSON stays
  // valid.
  EXPECT_EQ(RecordStateJson(-1, "A\"B", true, false, true),
            R"({"code":-1,"name":"A\"B","on":true,"error":false,"warning":true})");
}

// Every byte of a frame's text comes back from the JSON as it went in, as far as CP1251 has a
// character for it.
TEST(MqttPayloadsTest, FrameTextSurvivesJsonForEveryByte) {
  // The counter is an int because an 8-bit one would wrap before reaching 256 and the loop would
  // not end.
  for (int byte = 0; byte < 256; ++byte) {
    const std::string text(1, static_cast<char>(byte));
    const QJsonObject frame = ParsedObject(FrameJson(1, 0, text));
    // Qt undoes the JSON escapes and hands back UTF-8, so only the conversion to CP1251 is left to
    // compare with the original byte.
    const auto back = TryUtf8ToCp1251(frame.value("text").toString().toStdString());
    // The JSON carries the replacement character U+FFFD for this byte. CP1251 cannot spell that,
    // so the way back yields no value.
    if (byte == 0x98) {
      EXPECT_FALSE(back.has_value());
    } else {
      // An empty optional equals no string, so a failed conversion is caught here as well.
      EXPECT_EQ(back, text) << "byte " << byte;
    }
  }
}

// A number counts by its value, not its spelling: 5.0 and 5e0 are the integer 5, and 1e3 is
// refused for its range, as 1000, not for its type. Unknown keys such as "extra" are ignored.
TEST(MqttPayloadsTest, ParseFrameCommandAcceptsAndRejects) {
  // Exactly at the limit; the last case adds one more x and expects the count 256 in the error.
  const std::string longest(255, 'x');
  // Shows that the limit counts CP1251 characters: measured in UTF-8 bytes this text would be
  // twice too long.
  std::string cyrillic;
  for (int i = 0; i < 255; ++i) cyrillic += "ж";  // 510 bytes of UTF-8, 255 of CP1251
  const struct {
    std::string payload;
    int address;              // -1: rejected
    std::string textOrError;  // CP1251 text, or how the error text begins
  } cases[] = {
      {R"({"address":5,"text":"STATUS"})", 5, "STATUS"},
      {R"({"text":"Котёл","address":255,"extra":[1]})", 255, Cp1251("Котёл")},
      {R"({"address":0,"text":""})", 0, ""},
      {R"({"address":5.0,"text":"a"})", 5, "a"},
      {R"({"address":5e0,"text":"a"})", 5, "a"},
      {R"({"address":1,"text":"a\u0000b\u20ac"})", 1, std::string("a\0b\x88", 4)},
      {R"({"address":1,"text":")" + longest + "\"}", 1, longest},
      {R"({"address":1,"text":")" + cyrillic + "\"}", 1, Cp1251(cyrillic)},
      {"", -1, "frame command is not JSON: "},
      {"STATUS", -1, "frame command is not JSON: "},
      {R"({"address":5,"text":"a")", -1, "frame command is not JSON: "},
      {"{\"address\":5,\"text\":\"\xff\"}", -1, "frame command is not JSON: "},
      {R"([5,"a"])", -1, "frame command is not a JSON object"},
      {R"("STATUS")", -1, "frame command is not a JSON object"},
      {R"({"text":"a"})", -1, "frame command has no address"},
      {R"({"address":"5","text":"a"})", -1, "frame command address is not an integer"},
      {R"({"address":null,"text":"a"})", -1, "frame command address is not an integer"},
      {R"({"address":5.5,"text":"a"})", -1, "frame command address is not an integer"},
      {R"({"address":1e3,"text":"a"})", -1, "frame command address is not in 0..255"},
      {R"({"address":256,"text":"a"})", -1, "frame command address is not in 0..255"},
      {R"({"address":-1,"text":"a"})", -1, "frame command address is not in 0..255"},
      {R"({"address":5})", -1, "frame command has no text"},
      {R"({"address":5,"text":5})", -1, "frame command text is not a string"},
      {R"({"address":5,"text":"日本"})", -1,
       "frame command text has a character CP1251 cannot spell: 日"},
      {R"({"address":1,"text":")" + longest + "x\"}", -1,
       "frame command text is longer than 255 characters (256)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.payload);
    try {
      const FrameCommand command = ParseFrameCommand(c.payload);
      // A payload accepted by mistake fails here, since no address in 0..255 equals -1.
      EXPECT_EQ(c.address, command.address);
      EXPECT_EQ(c.textOrError, command.text);
    } catch (const Error& e) {
      EXPECT_EQ(c.address, -1) << e.what();
      // Searching backwards from position 0 can match only at the start, so this tests a prefix
      // and leaves the rest of the message, such as the JSON parser's own words, open.
      EXPECT_EQ(std::string(e.what()).rfind(c.textOrError, 0), 0u) << e.what();
    }
  }
}

// The byte number in an error is the offset where the bad sequence starts: "ab\xd0" breaks off in
// a character begun at byte 2. Overlong forms (c0 af) and encoded surrogates (ed a0 80) count as
// invalid UTF-8, unlike valid characters that CP1251 merely lacks.
TEST(MqttPayloadsTest, ParseActionListConvertsOrSaysWhy) {
  const struct {
    std::string payload;
    bool ok;
    std::string textOrError;
  } cases[] = {
      {"", true, ""},
      {"Котёл вкл;\n€№", true, Cp1251("Котёл вкл;\n€№")},
      {"\xff", false, "action list is not valid UTF-8 (byte 0)"},
      {"ab\xd0", false, "action list is not valid UTF-8 (byte 2)"},
      {"\xc0\xaf", false, "action list is not valid UTF-8 (byte 0)"},
      {"\xed\xa0\x80", false, "action list is not valid UTF-8 (byte 0)"},
      {"a日b", false, "action list has a character CP1251 cannot spell: 日"},
      {"😀", false, "action list has a character CP1251 cannot spell: 😀"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.payload);
    try {
      EXPECT_EQ(ParseActionList(c.payload), c.textOrError);
      // Reached only if nothing was thrown, so a case that should be refused fails here.
      EXPECT_TRUE(c.ok);
    } catch (const Error& e) {
      EXPECT_FALSE(c.ok);
      EXPECT_EQ(e.what(), c.textOrError);
    }
  }
}

TEST(MqttPayloadsTest, ParseFunctionCodeTakesDecimalDigitsOnly) {
  const struct {
    std::string text;
    // Empty means refused, which is distinct from the valid code 0.
    std::optional<std::uint16_t> code;
  } cases[] = {
      {"0", 0},      {"21", 21},   {"65535", 65535},   {"007", 7}, {"", {}},
      {"65536", {}}, {"-1", {}},   {"+1", {}},         {" 1", {}}, {"1 ", {}},
      {"1a", {}},    {"0x10", {}}, {"4294967317", {}},  // 2^32 + 21: wraps to 21 in 32 bits
  };
  for (const auto& c : cases) EXPECT_EQ(ParseFunctionCode(c.text), c.code) << c.text;
}

// Every short prefix over bytes that the old id merged, and some named ones: each has its own id
// (or two installations share their entities in Home Assistant), of characters Home Assistant
// takes in node and unique ids only. Existing installations keep theirs.
TEST(MqttPayloadsTest, PrefixIdIsOneToOneAndAllowed) {
  // The names with _2f and _5f look like already escaped ones. If '/' becomes _2f while '_' stays
  // as it is, "a/b" and "a_2fb" would get the same id.
  std::set<std::string> prefixes = {"",       "дом", "сад",   "site/a", "site_a", "site-a",
                                    "site a", "a/b", "a_2fb", "a_5f",   "a_5f2fb"};
  // Hex digits, the underscore and characters that need escaping, so that the pairs below can
  // imitate parts of an escape.
  const std::string bytes = "a2f5_-/ \xd0\xff";
  for (const char first : bytes) {
    prefixes.insert(std::string(1, first));
    for (const char second : bytes) prefixes.insert({first, second});
  }
  std::map<std::string, std::string> owners;
  for (const std::string& prefix : prefixes) {
    const std::string id = PrefixId(prefix);
    EXPECT_EQ(
        id.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_-"),
        std::string::npos)
        << id;
    // When the id is taken, emplace keeps the first entry and returns it, which lets the message
    // name both prefixes.
    const auto [owner, added] = owners.emplace(id, prefix);
    EXPECT_TRUE(added) << "'" << prefix << "' and '" << owner->second << "' are both " << id;
  }
  EXPECT_EQ(PrefixId("kvortel"), "kvortel");
  EXPECT_EQ(PrefixId("Site-1"), "Site-1");
}

// The tail shared by the expected messages. It closes both the device and the whole object, so it
// must come last. In the identifier, '/' (0x2f) is _2f and the space (0x20) is _20, while the
// topic and the name keep the prefix as written. A change of the reported version has to be made
// here too.
constexpr char kDevice[] =
    R"("availability_topic":"home/kv 1/status","payload_available":"online",)"
    R"("payload_not_available":"offline","device":{"identifiers":["kvortel_home_2fkv_201"],)"
    R"("name":"Kvortel home/kv 1","manufacturer":"Kvortel","model":"Kvortel station",)"
    R"("sw_version":"0.002.0018"}})";

TEST(MqttPayloadsTest, DiscoveryConfigsAndRemovals) {
  const std::string prefix = "home/kv 1";
  const std::string name = Cp1251("Котёл");
  const auto module = RecordDiscovery(prefix, "ha", RecordKind::kModule, 3, name);
  const auto object = RecordDiscovery(prefix, "ha", RecordKind::kObject, 12, name);
  const DiscoveryMessage button = FunctionDiscovery(prefix, "ha", 21, Cp1251("Пуск \"А\""));
  // Stops the test on a wrong count, because the table below indexes these vectors.
  ASSERT_EQ(module.size(), 3u);
  ASSERT_EQ(object.size(), 3u);

  const struct {
    DiscoveryMessage message;
    std::string topic;
    std::string json;
  } cases[] = {
      {module[0], "ha/binary_sensor/kvortel_home_2fkv_201/m3_error/config",
       R"({"name":"Котёл error","unique_id":"kvortel_home_2fkv_201_m3_error",)"
       R"("state_topic":"home/kv 1/module/3/state",)"
       R"("value_template":"{{ 'ON' if value_json.error else 'OFF' }}",)"
       R"("payload_on":"ON","payload_off":"OFF","device_class":"problem",)" +
           std::string(kDevice)},
      {module[1], "ha/binary_sensor/kvortel_home_2fkv_201/m3_warning/config",
       R"({"name":"Котёл warning","unique_id":"kvortel_home_2fkv_201_m3_warning",)"
       R"("state_topic":"home/kv 1/module/3/state",)"
       R"("value_template":"{{ 'ON' if value_json.warning else 'OFF' }}",)"
       R"("payload_on":"ON","payload_off":"OFF","device_class":"problem",)" +
           std::string(kDevice)},
      {module[2], "ha/binary_sensor/kvortel_home_2fkv_201/m3_on/config",
       R"({"name":"Котёл on","unique_id":"kvortel_home_2fkv_201_m3_on",)"
       R"("state_topic":"home/kv 1/module/3/state",)"
       R"("value_template":"{{ 'ON' if value_json.on else 'OFF' }}",)"
       R"("payload_on":"ON","payload_off":"OFF","device_class":"power",)" +
           std::string(kDevice)},
      {object[2], "ha/binary_sensor/kvortel_home_2fkv_201/o12_on/config",
       R"({"name":"Котёл on","unique_id":"kvortel_home_2fkv_201_o12_on",)"
       R"("state_topic":"home/kv 1/object/12/state",)"
       R"("value_template":"{{ 'ON' if value_json.on else 'OFF' }}",)"
       R"("payload_on":"ON","payload_off":"OFF","device_class":"power",)" +
           std::string(kDevice)},
      {button, "ha/button/kvortel_home_2fkv_201/f21/config",
       R"({"name":"Пуск \"А\"","unique_id":"kvortel_home_2fkv_201_f21_run",)"
       R"("command_topic":"home/kv 1/function/21/run","payload_press":"PRESS",)" +
           std::string(kDevice)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.topic);
    EXPECT_EQ(c.message.topic, c.topic);
    // Compared as parsed objects, so key order is free here, unlike in the frame and record JSON.
    EXPECT_EQ(ParsedObject(c.message.payload), ParsedObject(c.json));
  }

  // Home Assistant drops an entity when an empty payload arrives on its config topic, so a removal
  // on a slightly different topic would leave the entity behind.
  const auto moduleGone = RecordDiscoveryRemoval(prefix, "ha", RecordKind::kModule, 3);
  const auto objectGone = RecordDiscoveryRemoval(prefix, "ha", RecordKind::kObject, 12);
  std::vector<DiscoveryMessage> removals = moduleGone;
  removals.insert(removals.end(), objectGone.begin(), objectGone.end());
  removals.push_back(FunctionDiscoveryRemoval(prefix, "ha", 21));
  // Must be filled in the same order as the removals (module, object, function), since the two
  // lists are compared by index.
  std::vector<DiscoveryMessage> configs = module;
  configs.insert(configs.end(), object.begin(), object.end());
  configs.push_back(button);
  ASSERT_EQ(removals.size(), configs.size());
  for (std::size_t i = 0; i < configs.size(); ++i) {
    EXPECT_EQ(removals[i].topic, configs[i].topic);
    EXPECT_EQ(removals[i].payload, "");
  }
}

}  // namespace
}  // namespace kvortel
