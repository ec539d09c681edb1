/*
 * Turns an argument such as "O12" into a flag change on object 12, a repaint and a log line. The
 * conversion comes before any change, so an argument that raises leaves the plan and the log as
 * they were.
 */
#include "automation/StatusCommands.h"

#include <cstdint>
#include <string>

#include "core/Cp1251.h"
#include "core/TextToInt.h"

namespace kvortel {
namespace {

// The log texts, the system's own (the spelling "Wanring" included), each ending in a blank.
std::string_view LogText(StatusFlag flag, bool value) {
  switch (flag) {
    case StatusFlag::kWarning:
      return value ? "Wanring ON " : "Wanring OFF ";
    case StatusFlag::kError:
      return value ? "Error ON " : "Error OFF ";
    case StatusFlag::kOn:
      break;
  }
  return value ? "On ON " : "Off OFF ";
}

// Works for any record type with these three flags, so objects and modules share it.
template <typename Record>
void Store(Record& record, StatusFlag flag, bool value) {
  switch (flag) {
    case StatusFlag::kOn:
      record.On = value;
      break;
    case StatusFlag::kError:
      record.Error = value;
      break;
    case StatusFlag::kWarning:
      record.Warning = value;
      break;
  }
}

const std::string& ObjectWord() {
  static const std::string word = Cp1251("Объект ");
  return word;
}

const std::string& ModuleWord() {
  static const std::string word = Cp1251("Модуль ");
  return word;
}

}  // namespace

void RunStatusCommand(Plan& plan, MarkerPainter& markers, LogPane& log, StatusFlag flag, bool value,
                      std::string_view argument) {
  // Skips the letter; an empty argument is passed whole because substr(1) would throw on it. The
  // cast keeps the low 16 bits, so "O65537" means object 1, while "O65536" gives 0 and is dropped
  // below.
  const auto position =
      static_cast<std::uint16_t>(TextToInt(argument.empty() ? argument : argument.substr(1)));
  if (argument.empty() || position == 0) return;
  const std::string logged = std::string(LogText(flag, value));
  if (argument.front() == 'O' && position <= ObjectTable::Capacity) {
    // Stored before the repaint, so that the markers can show the new value.
    Store(plan.Objects[position], flag, value);
    markers.DrawObjectMarkers(position);
    log.AppendLine(logged + ObjectWord() + std::to_string(position));
  } else if (argument.front() == 'M' && position <= ModuleTable::Capacity) {
    Store(plan.Modules[position], flag, value);
    markers.DrawModuleMarkers(position);
    log.AppendLine(logged + ModuleWord() + std::to_string(position));
  }
}

}  // namespace kvortel
