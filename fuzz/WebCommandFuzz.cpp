// What a page (or anyone holding a session) can send over the live connection. Properties: a
// message is either a command or an error, never both; one over 4 KiB is never a command; an
// accepted command's text fits a frame, and written back as JSON it parses to the same command.
#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <cstdint>

#include "core/Cp1251.h"
#include "fuzz/FuzzSupport.h"
#include "web/WebCommands.h"

using namespace kvortel;

namespace {

QByteArray Written(const WebCommand& command) {
  static const char* const kOps[] = {"menu", "run", "checksum", "send"};
  QJsonObject message{{"op", kOps[static_cast<int>(command.op)]}, {"id", command.id}};
  switch (command.op) {
    case WebCommand::Op::kRun:
      message.insert("tag", command.tag);
      [[fallthrough]];
    case WebCommand::Op::kMenu:
      message.insert("x", command.x);
      message.insert("y", command.y);
      break;
    case WebCommand::Op::kChecksum:
    case WebCommand::Op::kSend:
      message.insert("address", command.address);
      message.insert("start", command.start);
      message.insert("text", QString::fromStdString(Cp1251ToUtf8(command.text)));
      break;
  }
  return QJsonDocument(message).toJson(QJsonDocument::Compact);
}

bool Same(const WebCommand& a, const WebCommand& b) {
  if (a.op != b.op || a.id != b.id) return false;
  switch (a.op) {
    case WebCommand::Op::kRun:
      if (a.tag != b.tag) return false;
      [[fallthrough]];
    case WebCommand::Op::kMenu:
      return a.x == b.x && a.y == b.y;
    case WebCommand::Op::kChecksum:
    case WebCommand::Op::kSend:
      return a.address == b.address && a.start == b.start && a.text == b.text;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const QByteArray message(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  const WebCommandParse parse = ParseWebCommand(message);
  FUZZ_CHECK(parse.command.has_value() == parse.error.empty());
  if (!parse.command) return 0;
  FUZZ_CHECK(size <= WebCommand::kMaxMessage);
  const WebCommand& command = *parse.command;
  FUZZ_CHECK(command.text.size() <= 255);
  FUZZ_CHECK(command.tag >= 0);
  FUZZ_CHECK(command.id.isNull() || command.id.isDouble() || command.id.isString());
  const WebCommandParse again = ParseWebCommand(Written(command));
  FUZZ_CHECK(again.command.has_value());
  FUZZ_CHECK(Same(*again.command, command));
  return 0;
}
