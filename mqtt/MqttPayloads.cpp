/*
 * Builds the topics and JSON texts that go to the broker and checks the payloads that come back.
 * Names and frame texts are CP1251 on the program's side, so outgoing ones pass through
 * Cp1251ToUtf8 before JsonString quotes them, and incoming ones pass through ToCp1251, which
 * throws Error for what cannot be converted. The functions keep no state between calls. The
 * discovery functions and their removal counterparts take topics from the same two builders, so a
 * removal lands exactly where the announcement went.
 */
#include "mqtt/MqttPayloads.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>
#include <cmath>
#include <utility>

#include "core/Cp1251.h"
#include "core/Error.h"
#include "core/Version.h"

namespace kvortel {
namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

// Length of the well-formed UTF-8 sequence at `at`, 0 when it is broken (stray continuation,
// bad lead, missing continuation, overlong, surrogate, above U+10FFFF).
std::size_t Utf8SequenceLength(std::string_view utf8, std::size_t at) {
  // Unsigned, because a plain char may be signed and bytes from 0x80 up would then compare as
  // negative.
  const auto lead = static_cast<unsigned char>(utf8[at]);
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  // 0xC0 and 0xC1 are left out because they could only begin overlong forms of ASCII.
  if (lead >= 0xC2 && lead < 0xE0) {
    length = 2;
  } else if (lead >= 0xE0 && lead < 0xF0) {
    length = 3;
  } else if (lead >= 0xF0 && lead < 0xF5) {
    length = 4;
  } else {
    return 0;
  }
  // Must come before the loop, which reads every byte of the sequence.
  if (at + length > utf8.size()) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if ((static_cast<unsigned char>(utf8[at + i]) & 0xC0) != 0x80) return 0;
  }
  // ASCII has returned already, so a second byte exists. Only four leads narrow its range: E0 9F
  // BF, for instance, would spell U+07FF, which fits in two bytes.
  const auto second = static_cast<unsigned char>(utf8[at + 1]);
  if (lead == 0xE0 && second < 0xA0) return 0;   // overlong
  if (lead == 0xED && second >= 0xA0) return 0;  // surrogate
  if (lead == 0xF0 && second < 0x90) return 0;   // overlong
  if (lead == 0xF4 && second >= 0x90) return 0;  // above U+10FFFF
  return length;
}

// CP1251 of UTF-8 from the broker, or an Error naming `what` and the offending character.
std::string ToCp1251(std::string_view utf8, std::string_view what) {
  // The whole text is tried first; the loop below runs only after a failure, to find which
  // character to name in the error.
  if (auto cp1251 = TryUtf8ToCp1251(utf8)) return *std::move(cp1251);
  for (std::size_t at = 0; at < utf8.size();) {
    const std::size_t length = Utf8SequenceLength(utf8, at);
    if (length == 0) {
      throw Error(std::string(what) + " is not valid UTF-8 (byte " + std::to_string(at) + ")");
    }
    const std::string_view character = utf8.substr(at, length);
    if (!TryUtf8ToCp1251(character)) {
      throw Error(std::string(what) +
                  " has a character CP1251 cannot spell: " + std::string(character));
    }
    at += length;
  }
  // Reached when each character converts alone although the whole text did not; every path after a
  // failed conversion ends in an Error.
  throw Error(std::string(what) + " cannot be converted to CP1251");
}

// These words are also the keys RecordStateJson writes and the value templates read, so a change
// here needs the same change there.
const char* kSensorKinds[] = {"error", "warning", "on"};

char RecordLetter(RecordKind kind) {
  return kind == RecordKind::kModule ? 'm' : 'o';
}
const char* RecordWord(RecordKind kind) {
  return kind == RecordKind::kModule ? "module" : "object";
}

// Module 3, sensor "error", with both prefixes at their defaults, gives
// homeassistant/binary_sensor/kvortel_kvortel/m3_error/config.
std::string SensorTopic(std::string_view prefix, std::string_view discoveryPrefix, RecordKind kind,
                        int position, std::string_view sensor) {
  return std::string(discoveryPrefix) + "/binary_sensor/kvortel_" + PrefixId(prefix) + "/" +
         RecordLetter(kind) + std::to_string(position) + "_" + std::string(sensor) + "/config";
}

std::string ButtonTopic(std::string_view prefix, std::string_view discoveryPrefix,
                        std::uint16_t code) {
  return std::string(discoveryPrefix) + "/button/kvortel_" + PrefixId(prefix) + "/f" +
         std::to_string(code) + "/config";
}

// Availability and device, shared by every entity of one installation.
std::string CommonFields(std::string_view prefix) {
  // The result begins with a comma and closes only the device object: the caller must have written
  // a field before it and adds the final brace itself. The identifier depends on the prefix alone,
  // which groups all entities of one prefix under one device.
  const std::string p(prefix);
  return ",\"availability_topic\":" + JsonString(p + "/status") +
         ",\"payload_available\":\"online\",\"payload_not_available\":\"offline\"" +
         ",\"device\":{\"identifiers\":[" + JsonString("kvortel_" + PrefixId(prefix)) +
         "],\"name\":" + JsonString("Kvortel " + p) +
         ",\"manufacturer\":\"Kvortel\",\"model\":\"Kvortel station\",\"sw_version\":" +
         JsonString(kProgramVersion) + "}";
}

}  // namespace

// Returns the text with its quotes. Bytes from 0x80 up are copied unchanged, so the result is
// valid JSON only if the input is valid UTF-8.
std::string JsonString(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size() + 2);
  out += '"';
  for (const char c : utf8) {
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        // DEL too: valid JSON as it is, but nobody wants it raw in a log or a terminal.
        if (byte < 0x20 || byte == 0x7F) {
          out += "\\u00";
          out += kHexDigits[byte >> 4];
          out += kHexDigits[byte & 0x0F];
        } else {
          out += c;
        }
    }
  }
  out += '"';
  return out;
}

// The underscore is escaped too, so different prefixes never share an id: "a/b" becomes a_2fb,
// while "a_2fb" becomes a_5f2fb. The result has no slash and stays within one topic level.
std::string PrefixId(std::string_view prefix) {
  std::string out;
  out.reserve(prefix.size());
  for (const char c : prefix) {
    const auto byte = static_cast<unsigned char>(c);
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-') {
      out += c;
    } else {
      out += '_';
      out += kHexDigits[byte >> 4];
      out += kHexDigits[byte & 0x0F];
    }
  }
  return out;
}

std::string FrameJson(std::uint8_t address, std::uint8_t checksum, std::string_view textCp1251) {
  std::string hex;
  hex.reserve(textCp1251.size() * 2);
  for (const char c : textCp1251) {
    const auto byte = static_cast<unsigned char>(c);
    hex += kHexDigits[byte >> 4];
    hex += kHexDigits[byte & 0x0F];
  }
  std::string out;
  out.reserve(64 + textCp1251.size() * 4);
  out += "{\"address\":";
  out += std::to_string(address);
  out += ",\"checksum\":";
  out += std::to_string(checksum);
  out += ",\"size\":";
  // Counts CP1251 bytes, not the UTF-8 ones in "text": three Cyrillic letters give size 3 and six
  // hex digits.
  out += std::to_string(textCp1251.size());
  out += ",\"text\":";
  out += JsonString(Cp1251ToUtf8(textCp1251));
  out += ",\"hex\":\"";
  out += hex;
  out += "\"}";
  return out;
}

std::string RecordStateJson(int code, std::string_view nameCp1251, bool on, bool error,
                            bool warning) {
  const auto flag = [](bool value) { return value ? "true" : "false"; };
  return "{\"code\":" + std::to_string(code) + ",\"name\":" + JsonString(Cp1251ToUtf8(nameCp1251)) +
         ",\"on\":" + flag(on) + ",\"error\":" + flag(error) + ",\"warning\":" + flag(warning) +
         "}";
}

FrameCommand ParseFrameCommand(std::string_view payload) {
  QJsonParseError parseError;
  const QJsonDocument document = QJsonDocument::fromJson(
      QByteArray(payload.data(), static_cast<qsizetype>(payload.size())), &parseError);
  if (parseError.error != QJsonParseError::NoError) {
    // Qt takes only an object or an array as a document: "STATUS" is JSON all the same.
    QJsonParseError wrappedError;
    // In brackets a lone value such as 5 parses as an array of one. The size check keeps out an
    // empty payload, which gives no elements, and "1,2", which gives two; both are reported as not
    // JSON, with the offset from the first parse.
    const QJsonDocument wrapped = QJsonDocument::fromJson(
        "[" + QByteArray(payload.data(), static_cast<qsizetype>(payload.size())) + "]",
        &wrappedError);
    if (wrappedError.error == QJsonParseError::NoError && wrapped.array().size() == 1) {
      throw Error("frame command is not a JSON object");
    }
    throw Error("frame command is not JSON: " + parseError.errorString().toStdString() +
                " at offset " + std::to_string(parseError.offset));
  }
  if (!document.isObject()) throw Error("frame command is not a JSON object");
  const QJsonObject object = document.object();

  const QJsonValue address = object.value(QLatin1String("address"));
  if (address.isUndefined()) throw Error("frame command has no address");
  // JSON has one number type: 5, 5.0 and 5e0 are all the address 5; 5.5 is no address.
  const double number = address.toDouble(std::nan(""));
  if (!address.isDouble() || !std::isfinite(number) || std::trunc(number) != number) {
    throw Error("frame command address is not an integer");
  }
  // Checked while still a double, since converting an out-of-range double to uint8_t is undefined.
  if (number < 0 || number > 255) throw Error("frame command address is not in 0..255");

  const QJsonValue text = object.value(QLatin1String("text"));
  if (text.isUndefined()) throw Error("frame command has no text");
  if (!text.isString()) throw Error("frame command text is not a string");
  FrameCommand command;
  command.address = static_cast<std::uint8_t>(number);
  command.text = ToCp1251(text.toString().toStdString(), "frame command text");
  // Measured after conversion, where one character is one byte: 255 Cyrillic letters pass although
  // they take 510 bytes in UTF-8.
  if (command.text.size() > 255) {
    throw Error("frame command text is longer than 255 characters (" +
                std::to_string(command.text.size()) + ")");
  }
  return command;
}

std::string ParseActionList(std::string_view payload) {
  return ToCp1251(payload, "action list");
}

std::optional<std::uint16_t> ParseFunctionCode(std::string_view text) {
  // Leading zeros are harmless ("007" is 7); anything but digits is not a code.
  if (text.empty()) return std::nullopt;
  std::uint32_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint32_t>(c - '0');
    // Checked after each digit, so value is at most 65535 before the next multiplication and
    // cannot wrap, however long the text. "65536" is refused at its last digit.
    if (value > 65535) return std::nullopt;
  }
  return static_cast<std::uint16_t>(value);
}

std::vector<DiscoveryMessage> RecordDiscovery(std::string_view prefix,
                                              std::string_view discoveryPrefix, RecordKind kind,
                                              int position, std::string_view nameCp1251) {
  const std::string name = Cp1251ToUtf8(nameCp1251);
  const std::string entity = RecordLetter(kind) + std::to_string(position);
  // All three sensors listen to this one topic, and each template picks its own flag from the
  // JSON.
  const std::string stateTopic =
      std::string(prefix) + "/" + RecordWord(kind) + "/" + std::to_string(position) + "/state";
  const std::string common = CommonFields(prefix);
  std::vector<DiscoveryMessage> messages;
  for (const char* sensor : kSensorKinds) {
    const std::string s = sensor;
    // The sensor word goes into the template unescaped, which works because kSensorKinds holds
    // plain lowercase words only.
    std::string payload =
        "{\"name\":" + JsonString(name + " " + s) +
        ",\"unique_id\":" + JsonString("kvortel_" + PrefixId(prefix) + "_" + entity + "_" + s) +
        ",\"state_topic\":" + JsonString(stateTopic) +
        ",\"value_template\":\"{{ 'ON' if value_json." + s +
        " else 'OFF' }}\",\"payload_on\":\"ON\",\"payload_off\":\"OFF\"" + ",\"device_class\":\"" +
        (s == "on" ? "power" : "problem") + "\"" + common + "}";
    messages.push_back(
        {SensorTopic(prefix, discoveryPrefix, kind, position, s), std::move(payload)});
  }
  return messages;
}

DiscoveryMessage FunctionDiscovery(std::string_view prefix, std::string_view discoveryPrefix,
                                   std::uint16_t code, std::string_view nameCp1251) {
  const std::string number = std::to_string(code);
  // Pressing the button for code 12 under the prefix "kvortel" sends PRESS to
  // kvortel/function/12/run.
  std::string payload =
      "{\"name\":" + JsonString(Cp1251ToUtf8(nameCp1251)) +
      ",\"unique_id\":" + JsonString("kvortel_" + PrefixId(prefix) + "_f" + number + "_run") +
      ",\"command_topic\":" + JsonString(std::string(prefix) + "/function/" + number + "/run") +
      ",\"payload_press\":\"PRESS\"" + CommonFields(prefix) + "}";
  return {ButtonTopic(prefix, discoveryPrefix, code), std::move(payload)};
}

// An empty payload on a config topic makes Home Assistant remove the entity. Prefixes, kind and
// position must be those of the announcement, or other topics are addressed; the name plays no
// part.
std::vector<DiscoveryMessage> RecordDiscoveryRemoval(std::string_view prefix,
                                                     std::string_view discoveryPrefix,
                                                     RecordKind kind, int position) {
  std::vector<DiscoveryMessage> messages;
  for (const char* sensor : kSensorKinds) {
    messages.push_back({SensorTopic(prefix, discoveryPrefix, kind, position, sensor), ""});
  }
  return messages;
}

DiscoveryMessage FunctionDiscoveryRemoval(std::string_view prefix, std::string_view discoveryPrefix,
                                          std::uint16_t code) {
  return {ButtonTopic(prefix, discoveryPrefix, code), ""};
}

}  // namespace kvortel
