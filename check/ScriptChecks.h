#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "core/Crc16.h"

namespace kvortel::check {

// The script words under their canonical spellings, with the hashes the engine compares with.
struct ScriptWord {
  enum class Role : std::uint8_t { kCondition, kStatus, kDo, kAction };
  std::string_view name;
  std::uint16_t hash;
  Role role;
};
std::span<const ScriptWord> ScriptWordList();

// Receives one finding of the line being checked; the text is CP1251, as the data it quotes.
using Report = std::function<void(bool error, const std::string& text)>;

// The loaded table sizes that status positions are compared with; a table whose file did not
// load is not compared beyond its capacity.
struct LoadedCounts {
  int modules = 0;
  int objects = 0;
  bool modulesLoaded = false;
  bool objectsLoaded = false;
};

// Which scripts a line belongs to: the action scripts run after each frame received, the time
// scripts on every second's tick.
enum class ScriptList : std::uint8_t { kAction, kTime };

// A script record's line: `rawLine` as in the file, `text` its Text field.
void CheckScriptLine(std::string_view rawLine, std::string_view text, ScriptList list,
                     const Crc16& crc, const LoadedCounts& counts, const Report& report);

// An action list, as in a script line after its "#" or a function's command.
void CheckActionList(std::string_view list, const Crc16& crc, const LoadedCounts& counts,
                     const Report& report);

}  // namespace kvortel::check
