#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kvortel {

// What the bridge puts on the broker and reads from it. Texts of the installation are CP1251;
// everything on the broker is UTF-8.

// A JSON string literal (quotes included) of UTF-8 text: quote and backslash escaped, \n \r \t
// as such, the other control characters and DEL as \u00xx, everything else as it is.
std::string JsonString(std::string_view utf8);

// {"address":5,"checksum":146,"size":5,"text":"ALARM","hex":"414c41524d"}, keys in this order,
// no blanks: `text` decoded from CP1251, `hex` the raw text bytes in lower-case hexadecimal.
std::string FrameJson(std::uint8_t address, std::uint8_t checksum, std::string_view textCp1251);

// {"code":21,"name":"Котёл","on":false,"error":true,"warning":false}
std::string RecordStateJson(int code, std::string_view nameCp1251, bool on, bool error,
                            bool warning);

// The payload of P/frame/send: {"address":5,"text":"STATUS"}, address 0..255 (5.0 and 5e0 are 5,
// 5.5 is refused), text UTF-8 that CP1251 can spell (at most 255 bytes then); other fields are
// ignored. Raises kvortel::Error with a UTF-8 text saying what is wrong (not JSON, not an object,
// a field missing or of the wrong type or range).
struct FrameCommand {
  std::uint8_t address = 0;
  std::string text;  // CP1251
};
FrameCommand ParseFrameCommand(std::string_view payload);

// The payload of P/actions: an action list in UTF-8, returned in CP1251. Raises kvortel::Error
// (UTF-8 text) when it is not UTF-8 or holds a character CP1251 cannot spell.
std::string ParseActionList(std::string_view payload);

// The <code> of P/function/<code>/run: a decimal number 0..65535 and nothing else (no sign, no
// blanks; leading zeros are fine).
std::optional<std::uint16_t> ParseFunctionCode(std::string_view text);

// The topic prefix as an id of [A-Za-z0-9_-] only, one to one: letters, digits and '-' as they
// are, every other byte ('_' too) as '_' and two lower-case hexadecimal digits ("a/b" is
// "a_2fb"). Discovery's node and unique ids and the default client id are made of it, so two
// installations with different prefixes never take each other's.
std::string PrefixId(std::string_view prefix);

// Home Assistant discovery. `prefix` is the topic prefix P, `discoveryPrefix` the discovery
// prefix (homeassistant). Each entry is a retained config message: its topic and its payload.
struct DiscoveryMessage {
  std::string topic;
  std::string payload;  // JSON; empty removes the entity
};
enum class RecordKind { kModule, kObject };

// The three binary sensors of a module or object at `position`: error and warning (device class
// problem) and on (device class power), their state read from P/<module|object>/<n>/state.
std::vector<DiscoveryMessage> RecordDiscovery(std::string_view prefix,
                                              std::string_view discoveryPrefix, RecordKind kind,
                                              int position, std::string_view nameCp1251);
// The button of the function with `code`, pressing it publishes to P/function/<code>/run.
DiscoveryMessage FunctionDiscovery(std::string_view prefix, std::string_view discoveryPrefix,
                                   std::uint16_t code, std::string_view nameCp1251);
// The same topics with empty payloads: the entities of a record or function that is gone.
std::vector<DiscoveryMessage> RecordDiscoveryRemoval(std::string_view prefix,
                                                     std::string_view discoveryPrefix,
                                                     RecordKind kind, int position);
DiscoveryMessage FunctionDiscoveryRemoval(std::string_view prefix, std::string_view discoveryPrefix,
                                          std::uint16_t code);

}  // namespace kvortel
