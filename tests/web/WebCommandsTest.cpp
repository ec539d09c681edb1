/*
 * Feeds raw JSON messages to the web command parser and compares each result with one expected
 * line of text. Outcome flattens a parse, whether command or error, into that line, so a table row
 * needs just a message and a string. One test walks the fields and their limits, the other the
 * size limit of the whole message.
 */
#include "web/WebCommands.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <sstream>
#include <string>

#include "core/Cp1251.h"

namespace kvortel {
namespace {

// Repeats a whole string, which the std::string fill constructor cannot do for a letter such as
// "я" that takes two bytes in UTF-8. Zero or negative times give an empty string.
std::string Repeat(const std::string& text, int times) {
  std::string repeated;
  for (int i = 0; i < times; ++i) repeated += text;
  return repeated;
}

// What a parse came to, as one line: the command's fields, or the error.
std::string Outcome(const WebCommandParse& parse) {
  // Streamed, not concatenated: GCC 12 at -O3 takes "literal" + std::string for an overlap.
  const QByteArray id = QJsonDocument(QJsonArray{parse.id}).toJson(QJsonDocument::Compact);
  // The id is wrapped in an array because a JSON document holds an array or object at its top
  // level. That is why expected lines read "id [1]", or "id [null]" when there was none to keep.
  std::ostringstream text;
  if (!parse.command) {
    text << "id " << id.toStdString() << " error: " << parse.error;
    return text.str();
  }
  const WebCommand& c = *parse.command;
  // Indexed by the enumerator's value, so the names must stay in the order of WebCommand::Op; a
  // new operation needs its name here and a case below.
  static const char* const kOps[] = {"menu", "run", "checksum", "send"};
  text << kOps[static_cast<int>(c.op)] << " id " << id.toStdString();
  switch (c.op) {
    // A run is a menu position plus a tag, so it prints the tag and falls through to share the
    // coordinates.
    case WebCommand::Op::kRun:
      text << " tag " << c.tag;
      [[fallthrough]];
    case WebCommand::Op::kMenu:
      text << " at " << c.x << "," << c.y;
      break;
    case WebCommand::Op::kChecksum:
    case WebCommand::Op::kSend:
      // The int conversions make the stream print numbers even for character-sized fields. The
      // text is held in CP1251 and is turned back to UTF-8 to match the literals in the table.
      text << " " << int{c.start} << ":" << int{c.address} << " \"" << Cp1251ToUtf8(c.text) << "\"";
      break;
  }
  // A parse that yields a command must carry no error; the line returned would not show one, so it
  // is checked here.
  EXPECT_TRUE(parse.error.empty()) << parse.error;
  return text.str();
}

TEST(WebCommandsTest, MessagesAreCheckedFieldByField) {
  const std::string range = ": нужно целое число от ";
  // Numbers are judged by value, not spelling: 5.0 and 6e0 pass as 5 and 6, while 1.5 and "1" are
  // refused. A missing start becomes 35, but an explicit null is an error.
  const struct {
    std::string message;
    // Text length counts CP1251 bytes: 255 letters "я" fit although they take 510 bytes in UTF-8,
    // while 128 + 64 + 63 = 255 "x" plus one "я" make 256 and are refused. For "a€b✓" the error
    // names U+2713, since the euro sign exists in CP1251. A lone surrogate is reported by its own
    // code.
    std::string outcome;
  } cases[] = {
      {R"({"op":"menu","id":1,"x":120,"y":80})", "menu id [1] at 120,80"},
      {R"({"op":"menu","x":0,"y":65535,"extra":[1]})", "menu id [null] at 0,65535"},
      {R"({"op":"run","id":"a7","x":5.0,"y":6e0,"tag":2})", R"(run id ["a7"] tag 2 at 5,6)"},
      {R"({"op":"checksum","id":2,"address":12,"text":"ON"})", "checksum id [2] 35:12 \"ON\""},
      {R"({"op":"send","id":3,"address":255,"start":0,"text":"Котёл"})",
       "send id [3] 0:255 \"Котёл\""},
      {R"({"op":"send","id":3,"address":1,"text":""})", "send id [3] 35:1 \"\""},
      {R"({"op":"send","address":1,"text":")" + Repeat("я", 255) + "\"}",
       "send id [null] 35:1 \"" + Repeat("я", 255) + "\""},
      {"{\"op\":\"send\",\"address\":1,\"text\":\"" + std::string(255, 'x') + "\"}",
       "send id [null] 35:1 \"" + std::string(255, 'x') + "\""},
      // Refused, the id kept for the reply where it could be read.
      {R"({"op":"menu","id":4,"x":-1,"y":0})", "id [4] error: Поле x" + range + "0 до 65535"},
      {R"({"op":"menu","id":4,"x":65536,"y":0})", "id [4] error: Поле x" + range + "0 до 65535"},
      {R"({"op":"menu","id":4,"x":1.5,"y":0})", "id [4] error: Поле x" + range + "0 до 65535"},
      {R"({"op":"menu","id":4,"x":"1","y":0})", "id [4] error: Поле x" + range + "0 до 65535"},
      {R"({"op":"menu","id":4,"x":1})", "id [4] error: Поле y отсутствует"},
      {R"({"op":"run","id":5,"x":1,"y":1,"tag":-1})",
       "id [5] error: Поле tag" + range + "0 до 2147483647"},
      {R"({"op":"run","id":5,"x":1,"y":1,"tag":1e300})",
       "id [5] error: Поле tag" + range + "0 до 2147483647"},
      {R"({"op":"run","id":5,"x":1,"y":1})", "id [5] error: Поле tag отсутствует"},
      {R"({"op":"send","id":6,"address":256,"text":"a"})",
       "id [6] error: Поле address" + range + "0 до 255"},
      {R"({"op":"send","id":6,"address":1,"start":-1,"text":"a"})",
       "id [6] error: Поле start" + range + "0 до 255"},
      {R"({"op":"send","id":6,"address":1,"start":null,"text":"a"})",
       "id [6] error: Поле start" + range + "0 до 255"},
      {R"({"op":"send","id":6,"address":1,"text":5})", "id [6] error: Поле text: нужна строка"},
      {R"({"op":"send","id":6,"address":1})", "id [6] error: Поле text: нужна строка"},
      {R"({"op":"send","id":6,"address":1,"text":"a€b✓"})",
       "id [6] error: Символ U+2713 нельзя передать: его нет в кодировке Windows-1251"},
      {R"({"op":"send","id":6,"address":1,"text":"a\ud800b"})",
       "id [6] error: Символ U+D800 нельзя передать: его нет в кодировке Windows-1251"},
      {R"({"op":"send","id":6,"address":1,"text":"a\udc00"})",
       "id [6] error: Символ U+DC00 нельзя передать: его нет в кодировке Windows-1251"},
      {"{\"op\":\"send\",\"id\":6,\"address\":1,\"text\":\"" + std::string(128, 'x') +
           std::string(64, 'x') + std::string(63, 'x') + "я\"}",
       "id [6] error: Текст длиннее 255 байт"},
      {R"({"op":"reboot","id":7})", "id [7] error: Неизвестная команда: reboot"},
      {R"({"id":7})", "id [7] error: Неизвестная команда: (нет op)"},
      {R"({"op":1,"id":7})", "id [7] error: Неизвестная команда: (нет op)"},
      {R"({"op":"menu","id":{"a":1},"x":1,"y":1})",
       "id [null] error: Поле id: нужно число или строка"},
      {R"([{"op":"menu","x":1,"y":1}])", "id [null] error: Сообщение не объект JSON"},
      {R"("menu")", "id [null] error: Сообщение не объект JSON"},
      {R"({"op":"menu",)", "id [null] error: Сообщение не объект JSON"},
      {"", "id [null] error: Сообщение не объект JSON"},
  };
  for (const auto& c : cases) {
    // Names the failing message, as all rows share the one expectation below.
    SCOPED_TRACE(c.message);
    EXPECT_EQ(Outcome(ParseWebCommand(QByteArray::fromStdString(c.message))), c.outcome);
  }
}

// The limit is the message's size in UTF-8, whatever fills it.
TEST(WebCommandsTest, MessagesOver4KiBAreRefused) {
  const QByteArray head = R"({"op":"menu","x":1,"y":2,"pad":")";
  const QByteArray tail = R"("})";
  // Fills the message to exactly the size asked for: head and tail take 32 + 2 bytes, so 4096
  // needs 4062 "x". The size must be at least 34.
  const auto padded = [&](qsizetype size) {
    return head + QByteArray(size - head.size() - tail.size(), 'x') + tail;
  };
  // 4096 bytes is still accepted and 4097 is the first size refused. The unknown "pad" field is
  // ignored, so length alone decides between the two.
  EXPECT_EQ(Outcome(ParseWebCommand(padded(4096))), "menu id [null] at 1,2");
  EXPECT_EQ(Outcome(ParseWebCommand(padded(4097))), "id [null] error: Сообщение длиннее 4 КиБ");
}

}  // namespace
}  // namespace kvortel
