#include "check/ScriptChecks.h"

#include <array>
#include <optional>
#include <vector>

#include "automation/ScriptText.h"
#include "automation/ScriptWords.h"
#include "core/Error.h"
#include "core/TextToInt.h"

namespace kvortel::check {
namespace {

namespace words = script_words;
using Role = ScriptWord::Role;

constexpr std::array kWords{
    ScriptWord{"time", words::kTime, Role::kCondition},
    ScriptWord{"event", words::kEvent, Role::kCondition},
    ScriptWord{"warning_off", words::kWarningOff, Role::kStatus},
    ScriptWord{"error_off", words::kErrorOff, Role::kStatus},
    ScriptWord{"message", words::kMessage, Role::kAction},
    ScriptWord{"mes", words::kMes, Role::kAction},
    ScriptWord{"on_off", words::kOnOff, Role::kStatus},
    ScriptWord{"error_on", words::kErrorOn, Role::kStatus},
    ScriptWord{"reply", words::kReply, Role::kAction},
    ScriptWord{"warning_on", words::kWarningOn, Role::kStatus},
    ScriptWord{"on_on", words::kOnOn, Role::kStatus},
    ScriptWord{"do", words::kDo, Role::kDo},
    ScriptWord{"function", words::kFunction, Role::kAction},
};

std::string Quoted(std::string_view text) {
  // Appended piece by piece: GCC 12 at -O3 warns falsely (-Wrestrict) on "'" + std::string.
  std::string quoted;
  quoted.reserve(text.size() + 2);
  quoted.append(1, '\'').append(text).append(1, '\'');
  return quoted;
}

// A long item by its start, so that a finding stays one readable line.
std::string QuotedStart(std::string_view text) {
  constexpr std::size_t kShown = 24;
  if (text.size() <= kShown) return Quoted(text);
  std::string quoted;
  quoted.append(1, '\'').append(text.substr(0, kShown)).append("...'");
  return quoted;
}

// A frame's size byte: its text holds at most this many bytes.
constexpr std::size_t kFrameTextMax = 255;

std::string TooLongForFrame(std::string_view text) {
  std::string reason = "its text is ";
  reason += std::to_string(text.size());
  reason += " bytes, more than a frame carries (";
  reason += std::to_string(kFrameTextMax);
  reason += ")";
  return reason;
}

const ScriptWord* FindByHash(std::uint16_t hash) {
  for (const ScriptWord& word : kWords) {
    if (word.hash == hash) return &word;
  }
  return nullptr;
}

// The listed word `word` acts as, reporting a misspelling; null when it is no script word. A
// negated unlisted word still inverts a condition list's value.
const ScriptWord* Recognise(std::string_view word, const Crc16& crc, const Report& report,
                            bool negated = false) {
  const ScriptWord* listed = FindByHash(crc.WordHash(word));
  if (listed == nullptr) {
    report(false, Quoted(word) + " is not a script word" +
                      (negated ? "; negated, it only inverts the value" : " and does nothing"));
  } else if (listed->name != word) {
    report(false, Quoted(word) + " is not a script word, but has the hash of " +
                      Quoted(listed->name) + " and acts as it");
  }
  return listed;
}

// A number the engine converts with TextToInt: the error it raises at run time.
bool Converts(std::string_view number, std::string_view item, const Report& report) {
  if (TryTextToInt(number)) return true;
  report(true, FormatMessage("'%s' is not a valid integer value", number) +
                   ": raised at run time by " + Quoted(item) + ", which stops the run");
  return false;
}

// As the engine splits "A:B": without a ":" the first part is empty.
std::pair<std::string_view, std::string_view> SplitAtColon(std::string_view text) {
  const auto colon = text.find(':');
  if (colon == std::string_view::npos) return {{}, text};
  return {text.substr(0, colon), text.substr(colon + 1)};
}

// Hours, minutes and seconds are converted in turn; the first that fails raises. Only the
// seconds are compared, in their low 16 bits, with the clock's 0..59. `condition` is the item
// without its "!". The second, when the condition can hold.
std::optional<std::int32_t> CheckTime(std::string_view argument, std::string_view item,
                                      std::string_view condition, const Report& report) {
  const auto [hours, afterHours] = SplitAtColon(argument);
  if (!Converts(hours, item, report)) return std::nullopt;
  const auto [minutes, seconds] = SplitAtColon(afterHours);
  if (!Converts(minutes, item, report) || !Converts(seconds, item, report)) return std::nullopt;
  const std::int32_t second = *TryTextToInt(seconds);
  if (static_cast<std::uint16_t>(second) > 59) {
    report(false, Quoted(condition) + " never holds: the second " + std::to_string(second) +
                      " is outside 0..59");
    return std::nullopt;
  }
  if (*TryTextToInt(hours) != 0 || *TryTextToInt(minutes) != 0) {
    report(false, Quoted(condition) + " holds at second " + std::to_string(second) +
                      " of every minute: hours and minutes are not compared");
  }
  return second;
}

// The address must be a frame's address byte and the text fit a frame, or no frame matches.
// Whether the condition can hold.
bool CheckEvent(std::string_view argument, std::string_view item, std::string_view condition,
                const Report& report) {
  const auto [address, text] = SplitAtColon(argument);
  if (!Converts(address, item, report)) return false;
  const std::int32_t value = *TryTextToInt(address);
  if (value < 0 || value > 255) {
    report(false, QuotedStart(condition) + " never holds: the address " + std::to_string(value) +
                      " is outside 0..255");
    return false;
  }
  if (text.size() > kFrameTextMax) {
    report(false, QuotedStart(condition) + " never holds: " + TooLongForFrame(text));
    return false;
  }
  return true;
}

// The deciding condition of a line in the other list than its kind is meant for: a time script
// sees the last frame received every second, an action script sees the clock only when a frame
// arrives.
void CheckListKind(std::string_view condition, bool isTime, std::int32_t second, ScriptList scripts,
                   const Report& report) {
  if (isTime && scripts == ScriptList::kAction) {
    report(false, Quoted(condition) +
                      " in an action script is tested only when a frame arrives: the line runs "
                      "only for frames received in second " +
                      std::to_string(second));
  } else if (!isTime && scripts == ScriptList::kTime) {
    report(false, QuotedStart(condition) +
                      " in a time script is compared every second with the last frame received: "
                      "the line runs every second or never");
  }
}

// An item whose text starts with a blank has an empty word: it does nothing.
bool EmptyWord(const WordAndArgument& split, std::string_view item, const Report& report) {
  if (!split.word.empty()) return false;
  if (!split.argument.empty()) {
    report(false, Quoted(item) + " starts with a blank: its word is empty and it does nothing");
  }
  return true;
}

void CheckConditionList(std::string_view list, ScriptList scripts, const Crc16& crc,
                        const Report& report) {
  std::optional<std::string_view> deciding;  // the time or event item that counts so far
  bool inverted = false;                     // by the negated items after it
  // The deciding item's condition without "!", when it can hold, for the list kind check.
  struct Holding {
    std::string_view condition;
    bool isTime = false;
    std::int32_t second = 0;
  };
  std::optional<Holding> holding;
  ForEachItem(list, [&](std::string_view item) {
    WordAndArgument split = SplitItem(item);
    const bool negated = !split.word.empty() && split.word.front() == '!';
    if (negated) {
      split.word.remove_prefix(1);
      inverted = !inverted;
    }
    if (!negated && EmptyWord(split, item, report)) return;
    const ScriptWord* word = Recognise(split.word, crc, report, negated);
    if (word == nullptr) return;
    if (word->role != Role::kCondition) {
      report(false, Quoted(word->name) + " is an action word; in a condition list it " +
                        (negated ? "only inverts the value" : "does nothing"));
      return;
    }
    if (deciding) {
      report(false, Quoted(*deciding) + " is overridden by the later " + Quoted(item) +
                        ": only the last time or event item counts");
    }
    deciding = item;
    inverted = negated;
    const std::string_view condition = negated ? item.substr(1) : item;
    holding.reset();
    if (word->hash == words::kTime) {
      if (const auto second = CheckTime(split.argument, item, condition, report)) {
        holding = Holding{condition, true, *second};
      }
    } else if (CheckEvent(split.argument, item, condition, report)) {
      holding = Holding{condition, false, 0};
    }
  });
  if (holding) CheckListKind(holding->condition, holding->isTime, holding->second, scripts, report);
  if (!deciding) {
    report(false, inverted ? "no time or event condition, and an odd number of '!': the line "
                             "runs every time its list runs"
                           : "no time or event condition: the line never runs");
  }
}

void CheckStatusPosition(std::string_view argument, std::string_view item,
                         const LoadedCounts& counts, const Report& report) {
  if (!Converts(argument.empty() ? argument : argument.substr(1), item, report)) return;
  const auto position = static_cast<std::uint16_t>(*TryTextToInt(argument.substr(1)));
  if (position == 0) {
    report(false, Quoted(item) + " names position 0 and does nothing");
    return;
  }
  const char table = argument.front();
  if (table != 'O' && table != 'M') {
    report(false, Quoted(item) + " names neither an object (O) nor a module (M) and does nothing");
    return;
  }
  const bool objects = table == 'O';
  const int capacity = objects ? 256 : 32;
  const int loaded = objects ? counts.objects : counts.modules;
  const std::string what = objects ? "object " : "module ";
  if (position > capacity) {
    report(true, Quoted(item) + ": " + what + std::to_string(position) +
                     " is outside the table (1.." + std::to_string(capacity) + ") and is ignored");
  } else if (position > loaded && (objects ? counts.objectsLoaded : counts.modulesLoaded)) {
    report(false, Quoted(item) + ": " + what + std::to_string(position) + " is an empty slot (" +
                      std::to_string(loaded) + " loaded)");
  }
}

void CheckDo(std::string_view argument, std::string_view item, const Report& report) {
  const auto colon = argument.find(':');
  if (colon == std::string_view::npos || colon == 0) {
    report(false, Quoted(item) + " has no address before ':' and sends nothing");
    return;
  }
  const std::string_view address = argument.substr(0, colon);
  if (address.front() < '0' || address.front() > '9') {
    report(false, Quoted(item) + ": the address does not start with a digit, nothing is sent");
    return;
  }
  if (!Converts(address, item, report)) return;
  // The sender writes the whole text with its length's low 8 bits as the size.
  const std::string_view text = argument.substr(colon + 1);
  if (text.size() > kFrameTextMax) {
    report(true, QuotedStart(item) + ": " + TooLongForFrame(text) + ": it is sent with the size " +
                     std::to_string(text.size() % 256) + ", so the module reads a cut text");
  }
}

}  // namespace

std::span<const ScriptWord> ScriptWordList() {
  return kWords;
}

void CheckActionList(std::string_view list, const Crc16& crc, const LoadedCounts& counts,
                     const Report& report) {
  ForEachItem(list, [&](std::string_view item) {
    const WordAndArgument split = SplitItem(item);
    if (EmptyWord(split, item, report)) return;
    const ScriptWord* word = Recognise(split.word, crc, report);
    if (word == nullptr) return;
    switch (word->role) {
      case Role::kCondition:
        return report(
            false, Quoted(word->name) + " is a condition word; in an action list it does nothing");
      case Role::kStatus:
        return CheckStatusPosition(split.argument, item, counts, report);
      case Role::kDo:
        return CheckDo(split.argument, item, report);
      case Role::kAction:
        return;
    }
  });
}

void CheckScriptLine(std::string_view rawLine, std::string_view text, ScriptList list,
                     const Crc16& crc, const LoadedCounts& counts, const Report& report) {
  if (text.empty()) {
    if (rawLine.find('~') == std::string_view::npos && !rawLine.empty()) {
      report(false, "the line has no '~', so its text is empty: it never runs");
    } else {
      report(false, "the script text is empty: the line never runs");
    }
    return;
  }
  if (text.front() == '#') {
    report(false, "the line starts with '#', so it has no condition: it never runs");
    return;
  }
  const ScriptHalves halves = SplitScriptLine(text);
  if (halves.conditions.empty()) {
    report(false, "the line has no '#' between conditions and actions: it never runs");
    return;
  }
  CheckConditionList(halves.conditions, list, crc, report);
  CheckActionList(halves.actions, crc, counts, report);
}

}  // namespace kvortel::check
