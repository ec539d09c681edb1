#pragma once

#include <QByteArray>
#include <QJsonValue>
#include <cstdint>
#include <optional>
#include <string>

namespace kvortel {

// One request of the page over its live connection, checked field by field: whatever a page (or
// anyone holding a session) sends, what comes out is in range and CP1251 the line can carry.
struct WebCommand {
  enum class Op { kMenu, kRun, kChecksum, kSend };

  static constexpr std::size_t kMaxMessage = 4 * 1024;  // UTF-8 bytes of one message
  static constexpr std::uint8_t kDefaultStart = 35;

  Op op = Op::kMenu;
  QJsonValue id;        // the page's, repeated in the reply: a number, a string or null
  std::uint16_t x = 0;  // menu, run: plan pixels
  std::uint16_t y = 0;
  int tag = 0;               // run: the menu entry
  std::uint8_t address = 0;  // checksum, send
  std::uint8_t start = kDefaultStart;
  std::string text;  // checksum, send: CP1251, at most 255 bytes
};

struct WebCommandParse {
  std::optional<WebCommand> command;
  QJsonValue id;      // the message's id as far as it could be read, for the error's reply
  std::string error;  // UTF-8, for the page; empty when there is a command
};

// A message of the page (UTF-8 JSON): an object with `op` ("menu", "run", "checksum", "send"),
// an optional `id` and the fields its op needs, whole numbers in their ranges (5.0 is 5, 5.5 and
// "5" are refused); other fields are ignored. Never raises.
WebCommandParse ParseWebCommand(const QByteArray& utf8);

}  // namespace kvortel
