/*
 * Runs action lists by cutting the text into items, hashing each item's word and switching on the
 * hash. A list runs straight from its text or is prepared once as an ActionList; both ways end in
 * ExecuteAction, so a word acts alike in either. The message and do words are handled here through
 * a file, a program start or an outgoing frame, while the warning, error and on words are handed
 * to the status commands.
 */
#include "automation/Actions.h"

#include "automation/ScriptText.h"
#include "automation/ScriptWords.h"
#include "automation/StatusCommands.h"
#include "core/FileIo.h"
#include "core/TextToInt.h"

namespace kvortel {

namespace words = script_words;

ActionList::ActionList(std::string_view list, const Crc16& crc) : text_(list) {
  ForEachItem(list, [&](std::string_view item) {
    const WordAndArgument split = SplitItem(item);
    // The item keeps its own copies of the word and argument, so the list stays usable after the
    // caller's text is gone.
    items_.push_back(
        {crc.WordHash(split.word), std::string(split.word), std::string(split.argument)});
  });
}

void ActionRunner::ExecuteActions(std::string_view list) {
  ForEachItem(list, [this](std::string_view item) {
    const WordAndArgument split = SplitItem(item);
    ExecuteAction(crc_.WordHash(split.word), split.word, split.argument);
  });
}

void ActionRunner::ExecuteActions(const ActionList& list) {
  for (const ActionList::Item& item : list.Items())
    ExecuteAction(item.hash, item.word, item.argument);
}

void ActionRunner::ExecuteAction(std::uint16_t hash, std::string_view word,
                                 std::string_view argument) {
  const auto logLine = [&](std::string_view literal, std::string_view tail) {
    std::string line;
    line.reserve(word.size() + literal.size() + tail.size());
    line += word;
    line += literal;
    line += tail;
    log_.AppendLine(std::move(line));
  };
  switch (hash) {
    case words::kWarningOff:
      return WarningOffCommand(plan_, markers_, log_, argument);
    case words::kErrorOff:
      return ErrorOffCommand(plan_, markers_, log_, argument);
    // Both words take the same path, and the log line comes first, so it is there even if the
    // action throws.
    case words::kMessage:
    case words::kMes:
      logLine("  message  ", argument);
      return MessageAction(argument);
    case words::kOnOff:
      return OnOffCommand(plan_, markers_, log_, argument);
    case words::kErrorOn:
      return ErrorOnCommand(plan_, markers_, log_, argument);
    case words::kReply:
      return logLine("  reply", {});
    case words::kWarningOn:
      return WarningOnCommand(plan_, markers_, log_, argument);
    case words::kOnOn:
      return OnOnCommand(plan_, markers_, log_, argument);
    case words::kDo:
      logLine("  do  ", argument);
      return DoAction(argument);
    case words::kFunction:
      return logLine("  function  ", argument);
    default:
      return;  // unlisted words do nothing
  }
}

std::array<std::string, 3> MessageFileLines(std::string_view argument) {
  if (argument.empty() || argument.front() != 'p') return {"1", "30", std::string(argument)};
  const auto blank = argument.find(' ');
  // "p5 Hello" has its blank at 2, so the number is the one character from 1 and the lines are
  // "1", "5", "Hello"; "p Hello" has an empty number and gets "1". Without a blank the whole
  // argument, its "p" included, is the text.
  const std::string text(blank == std::string_view::npos ? argument : argument.substr(blank + 1));
  if (argument.size() > 1 && argument[1] == '0') return {"0", "0", text};
  // The characters between the "p" and the first blank; "1" when there are none.
  const std::string number(blank == std::string_view::npos ? std::string_view{}
                                                           : argument.substr(1, blank - 1));
  return {"1", number.empty() ? "1" : number, text};
}

void ActionRunner::MessageAction(std::string_view argument) {
  std::string contents;
  for (const std::string& line : MessageFileLines(argument)) contents += line + "\r\n";
  // The file is written before Start, so a program that reads it on launch gets this message and
  // not the previous one.
  ReplaceFileBytes(kMessageFile, contents);
  messageProgram_.Start();
}

void ActionRunner::DoAction(std::string_view argument) {
  const auto colon = argument.find(':');
  // A colon at 0 has to be turned away here, because front() below needs a non-empty address. Only
  // the first colon splits, so "5:a:b" sends "a:b" to 5.
  if (colon == std::string_view::npos || colon == 0) return;
  const std::string_view address = argument.substr(0, colon);
  if (address.front() < '0' || address.front() > '9') return;
  frames_.SendFrame('#', static_cast<std::uint8_t>(TextToInt(address)), argument.substr(colon + 1));
}

}  // namespace kvortel
