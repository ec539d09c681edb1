/*
 * Turns a page's message into a typed command or a text saying why not. ParseWebCommand checks
 * size, JSON shape and id itself, then lets Command read the fields the op needs, with Whole for
 * numbers and FrameText for text. These leave at the first bad field by throwing Refused, which
 * ParseWebCommand catches and turns into the error.
 */
#include "web/WebCommands.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QString>
#include <cmath>
#include <limits>

#include "core/Cp1251.h"

namespace kvortel {
namespace {

// A refusal on its way out of the field checks: the text the page is told.
struct Refused {
  std::string text;
};

double Whole(const QJsonObject& message, const char* name, double low, double high) {
  const QJsonValue value = message.value(QLatin1String(name));
  std::string text = "Поле ";
  text += name;
  if (value.isUndefined()) {
    text += " отсутствует";
    throw Refused{text};
  }
  // The range is tested while the value is still a double, because casting one that does not fit
  // the target integer type is undefined behaviour; callers cast afterwards. The largest bound,
  // that of int, is exact in a double.
  const double number = value.toDouble(std::nan(""));
  if (!value.isDouble() || !std::isfinite(number) || number != std::floor(number) || number < low ||
      number > high) {
    text += ": нужно целое число от ";
    text += std::to_string(static_cast<long long>(low));
    text += " до ";
    text += std::to_string(static_cast<long long>(high));
    throw Refused{text};
  }
  return number;
}

std::string NotInCp1251(char32_t c) {
  std::string refused = "Символ ";
  // Four digits is a minimum, padded with zeros: 0xE9 gives U+00E9, 0x1F600 gives U+1F600.
  refused +=
      QString("U+%1").arg(static_cast<unsigned>(c), 4, 16, QChar('0')).toUpper().toStdString();
  refused += " нельзя передать: его нет в кодировке Windows-1251";
  return refused;
}

// The frame's text as the console takes it: CP1251, a character it cannot hold named. Half of a
// surrogate pair, which JSON can carry, would otherwise reach UTF-8 as '?'.
std::string FrameText(const QJsonObject& message) {
  const QJsonValue value = message.value(QLatin1String("text"));
  if (!value.isString()) throw Refused{"Поле text: нужна строка"};
  const QString text = value.toString();
  for (qsizetype i = 0; i < text.size(); ++i) {
    // A full pair is one character and is stepped over whole; the loop's own increment passes its
    // second half.
    if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
      ++i;
    } else if (text[i].isSurrogate()) {
      throw Refused{NotInCp1251(text[i].unicode())};
    }
  }
  std::optional<std::string> bytes = TryUtf8ToCp1251(text.toStdString());
  if (!bytes) {
    // Characters are tried one at a time only after the whole text failed, to find the first one
    // to name.
    for (const char32_t c : text.toUcs4()) {
      if (TryUtf8ToCp1251(QString::fromUcs4(&c, 1).toStdString())) continue;
      throw Refused{NotInCp1251(c)};
    }
    throw Refused{"Текст нельзя передать в кодировке Windows-1251"};
  }
  // Counted after conversion: 200 Cyrillic letters are 400 bytes of UTF-8 but 200 here, and pass.
  if (bytes->size() > 255) throw Refused{"Текст длиннее 255 байт"};
  return *std::move(bytes);
}

WebCommand Command(const QJsonObject& message, const QJsonValue& id) {
  WebCommand command;
  command.id = id;
  const QString op = message.value(QLatin1String("op")).toString();
  if (op == QLatin1String("menu") || op == QLatin1String("run")) {
    command.op = op == QLatin1String("menu") ? WebCommand::Op::kMenu : WebCommand::Op::kRun;
    command.x = static_cast<std::uint16_t>(Whole(message, "x", 0, 65535));
    command.y = static_cast<std::uint16_t>(Whole(message, "y", 0, 65535));
    if (command.op == WebCommand::Op::kRun) {
      command.tag = static_cast<int>(Whole(message, "tag", 0, std::numeric_limits<int>::max()));
    }
    return command;
  }
  if (op == QLatin1String("checksum") || op == QLatin1String("send")) {
    command.op = op == QLatin1String("send") ? WebCommand::Op::kSend : WebCommand::Op::kChecksum;
    command.address = static_cast<std::uint8_t>(Whole(message, "address", 0, 255));
    // An absent start keeps the default; one that is present, even as null, must pass the check.
    if (message.contains(QLatin1String("start"))) {
      command.start = static_cast<std::uint8_t>(Whole(message, "start", 0, 255));
    }
    command.text = FrameText(message);
    return command;
  }
  std::string text = "Неизвестная команда: ";
  // An op that is not a string reads as empty and is reported as missing; a long one is cut to 40
  // characters so the error stays short.
  text += op.isEmpty() ? std::string("(нет op)") : op.left(40).toStdString();
  throw Refused{text};
}

}  // namespace

WebCommandParse ParseWebCommand(const QByteArray& utf8) {
  WebCommandParse parse;
  // Measured before parsing, so an oversized message costs no JSON work; exactly 4096 bytes still
  // pass.
  if (static_cast<std::size_t>(utf8.size()) > WebCommand::kMaxMessage) {
    parse.error = "Сообщение длиннее 4 КиБ";
    return parse;
  }
  QJsonParseError problem;
  const QJsonDocument document = QJsonDocument::fromJson(utf8, &problem);
  if (problem.error != QJsonParseError::NoError || !document.isObject()) {
    parse.error = "Сообщение не объект JSON";
    return parse;
  }
  const QJsonObject message = document.object();
  const QJsonValue id = message.value(QLatin1String("id"));
  if (!id.isUndefined() && !id.isNull() && !id.isDouble() && !id.isString()) {
    parse.error = "Поле id: нужно число или строка";
    return parse;
  }
  // Undefined becomes null, since storing an undefined value in a QJsonObject removes the key. The
  // id is set before the fields are read, so their errors can still carry it.
  parse.id = id.isUndefined() ? QJsonValue() : id;
  try {
    parse.command = Command(message, parse.id);
  } catch (const Refused& refused) {
    parse.error = refused.text;
  }
  return parse;
}

}  // namespace kvortel
