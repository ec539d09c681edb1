#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "automation/Interfaces.h"
#include "core/Crc16.h"
#include "core/LogPane.h"
#include "core/Plan.h"

namespace kvortel {

// An action list split into its items with their words hashed, once; running it does exactly
// what running its text does.
class ActionList {
 public:
  struct Item {
    std::uint16_t hash;
    std::string word;
    std::string argument;
  };

  ActionList(std::string_view list, const Crc16& crc);

  const std::string& Text() const { return text_; }
  const std::vector<Item>& Items() const { return items_; }

 private:
  std::string text_;
  std::vector<Item> items_;
};

// Runs action lists: the right half of a script line, or a function's command. Items run strictly
// left to right, each complete before the next; an error ends the list where it is raised.
class ActionRunner {
 public:
  ActionRunner(const Crc16& crc, Plan& plan, LogPane& log, MarkerPainter& markers,
               FrameOutput& frames, MessageProgram& messageProgram)
      : crc_(crc),
        plan_(plan),
        log_(log),
        markers_(markers),
        frames_(frames),
        messageProgram_(messageProgram) {}

  void ExecuteActions(std::string_view list);
  void ExecuteActions(const ActionList& list);

  // Writes Message.txt in the current directory, then starts the message program.
  void MessageAction(std::string_view argument);

  // "ADDRESS:TEXT": sends TEXT to the address when the address text starts with a digit.
  void DoAction(std::string_view argument);

 private:
  void ExecuteAction(std::uint16_t hash, std::string_view word, std::string_view argument);

  const Crc16& crc_;
  Plan& plan_;
  LogPane& log_;
  MarkerPainter& markers_;
  FrameOutput& frames_;
  MessageProgram& messageProgram_;
};

// The three lines of Message.txt for a message action's argument: a flag, a number (30 unless
// "pN " gives another; "p0 " gives 0 and 0), and the text.
std::array<std::string, 3> MessageFileLines(std::string_view argument);

inline constexpr const char* kMessageFile = "Message.txt";

}  // namespace kvortel
