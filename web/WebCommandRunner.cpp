/*
 * Turns one checked command into calls on the station and a JSON reply. Run is the only way in: it
 * refuses by role, dispatches on the op, then answers with an error instead if the work threw or
 * left frames unsent. Menu and RunEntry share one menu object and each rebuilds it for its own
 * point, so a run does not rely on an earlier menu request.
 */
#include "web/WebCommandRunner.h"

#include <QJsonArray>
#include <QString>
#include <cstdint>
#include <exception>

#include "core/Cp1251.h"
#include "link/FrameSender.h"

namespace kvortel {
namespace {

QString Utf8(const std::string& cp1251) {
  return QString::fromStdString(Cp1251ToUtf8(cp1251));
}

QJsonObject Refusal(const QString& text) {
  return {{"error", text}};
}

}  // namespace

WebCommandRunner::WebCommandRunner(Station& station)
    : station_(station),
      menu_(station.plan, station.automation.Actions, station.Markers(), station.Caption()) {}

QJsonObject WebCommandRunner::Run(const WebCommand& command, const std::string& user,
                                  WebRole role) {
  const bool changes = command.op == WebCommand::Op::kRun || command.op == WebCommand::Op::kSend;
  if (changes && role != WebRole::kOperator) return Refusal(QStringLiteral("Только просмотр"));
  // The counter runs on across commands, so its value is kept from before the work: 7 here and 9
  // afterwards means 2 frames were not sent.
  const std::uint64_t notSentBefore = station_.FramesNotSent();
  QJsonObject reply;
  try {
    switch (command.op) {
      case WebCommand::Op::kMenu:
        reply = Menu(command);
        break;
      case WebCommand::Op::kRun:
        reply = RunEntry(command, user);
        break;
      case WebCommand::Op::kChecksum:
        reply = {{"checksum", FrameChecksum(command.start, command.address, command.text)}};
        break;
      case WebCommand::Op::kSend:
        reply = Send(command, user);
        break;
    }
  } catch (const std::exception& error) {
    Journal(user, error.what());
    return Refusal(Utf8(error.what()));
  }
  if (const std::uint64_t notSent = station_.FramesNotSent() - notSentBefore; notSent > 0) {
    std::string text = "the line is closed: ";
    text += std::to_string(notSent);
    text += notSent == 1 ? " frame was not sent" : " frames were not sent";
    Journal(user, text);
    // The reply already built is dropped, so a send on a closed line answers with the error and no
    // frame bytes.
    return Refusal(QStringLiteral("Линия закрыта: не отправлено кадров: %1").arg(notSent));
  }
  return reply;
}

QJsonObject WebCommandRunner::Menu(const WebCommand& command) {
  menu_.BuildFunctionMenu(command.x, command.y);
  QJsonArray entries;
  for (const FunctionMenuEntry& entry : menu_.Entries()) {
    if (entry.Caption == "-") {
      entries.append(QJsonObject{{"separator", true}});
    } else {
      entries.append(QJsonObject{{"caption", Utf8(entry.Caption)}, {"tag", entry.Tag}});
    }
  }
  return {{"entries", entries}};
}

// The menu of the point is built again, as the page saw it: the entry's tag names the same
// function as long as the installation is the same.
QJsonObject WebCommandRunner::RunEntry(const WebCommand& command, const std::string& user) {
  menu_.BuildFunctionMenu(command.x, command.y);
  const auto& entries = menu_.Entries();
  // Separators are left out of the match, so a tag that belongs only to one is refused like an
  // unknown tag.
  const bool listed = std::any_of(entries.begin(), entries.end(), [&](const auto& entry) {
    return entry.Tag == command.tag && entry.Caption != "-";
  });
  if (!listed) return Refusal(QStringLiteral("Нет такого пункта меню"));
  std::string what;
  // An entry without a function code is journaled by its point instead, for instance click 120,45.
  if (const auto code = menu_.FunctionCode(command.tag)) {
    what = "function ";
    what += std::to_string(*code);
  } else {
    what = "click ";
    what += std::to_string(command.x);
    what += ',';
    what += std::to_string(command.y);
  }
  // Journaled before the click, so an entry that throws still leaves a record of who ran it.
  Journal(user, what);
  menu_.FunctionMenuItemClick(command.tag);
  return {};
}

QJsonObject WebCommandRunner::Send(const WebCommand& command, const std::string& user) {
  std::string what = "frame ";
  what += std::to_string(command.address);
  what += ' ';
  what += command.text;
  // The start byte is named just when it differs from the default: "frame 5 AB", but "frame 5 AB,
  // start 40".
  if (command.start != WebCommand::kDefaultStart) {
    what += ", start ";
    what += std::to_string(command.start);
  }
  Journal(user, what);
  station_.Frames().SendFrame(command.start, command.address, command.text);
  // Built here for the reply from the same three values that were sent; each byte becomes two hex
  // digits, 35 becoming 23.
  const std::string frame = BuildFrame(command.start, command.address, command.text);
  return {{"frame", QString::fromLatin1(QByteArray::fromStdString(frame).toHex())}};
}

void WebCommandRunner::Journal(const std::string& user, const std::string& what) {
  std::string line = "Web ";
  line += user;
  line += ": ";
  line += what;
  station_.log.AppendLine(line);
}

}  // namespace kvortel
