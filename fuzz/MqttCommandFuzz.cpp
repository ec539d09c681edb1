// What a broker user can send us: a frame command, an action list, a function code, chosen by the
// first byte. Properties: an accepted frame command says the same after going out and back in as
// JSON; an accepted action list is the UTF-8 it came from; a function code is accepted exactly
// when it is decimal digits worth at most 65535; JsonString of any UTF-8 is a JSON string of it.
#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <QUtf8StringView>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/Cp1251.h"
#include "core/Error.h"
#include "fuzz/FuzzSupport.h"
#include "mqtt/MqttPayloads.h"

using namespace kvortel;

namespace {

void CheckFrameCommand(std::string_view payload) {
  FrameCommand command;
  try {
    command = ParseFrameCommand(payload);
  } catch (const Error&) {
    return;
  }
  FUZZ_CHECK(command.text.size() <= 255);
  const std::string again = "{\"address\":" + std::to_string(command.address) +
                            ",\"text\":" + JsonString(Cp1251ToUtf8(command.text)) + "}";
  const FrameCommand back = ParseFrameCommand(again);
  FUZZ_CHECK(back.address == command.address);
  FUZZ_CHECK(back.text == command.text);
}

void CheckActionList(std::string_view payload) {
  try {
    FUZZ_CHECK(Cp1251ToUtf8(ParseActionList(payload)) == payload);
  } catch (const Error&) {
  }
}

void CheckFunctionCode(std::string_view text) {
  std::string_view digits = text;
  while (digits.size() > 1 && digits.front() == '0') digits.remove_prefix(1);
  bool expected = !digits.empty() && digits.size() <= 5;
  for (const char c : digits) expected = expected && c >= '0' && c <= '9';
  expected = expected && std::stoul(std::string(digits)) <= 65535;
  const auto code = ParseFunctionCode(text);
  FUZZ_CHECK(code.has_value() == expected);
  if (code) FUZZ_CHECK(std::to_string(*code) == digits);
}

void CheckJsonString(std::string_view utf8) {
  if (!QUtf8StringView(utf8.data(), static_cast<qsizetype>(utf8.size())).isValidUtf8()) return;
  const std::string json = "[" + JsonString(utf8) + "]";
  QJsonParseError error;
  const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(json), &error);
  FUZZ_CHECK(error.error == QJsonParseError::NoError);
  FUZZ_CHECK(document.isArray() && document.array().size() == 1);
  FUZZ_CHECK(document.array().at(0).toString() ==
             QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 3) {
    case 0:
      CheckFrameCommand(input);
      break;
    case 1:
      CheckActionList(input);
      break;
    default:
      CheckFunctionCode(input);
      break;
  }
  CheckJsonString(input);
  return 0;
}
