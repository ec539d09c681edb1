#pragma once

#include <string_view>

#include "automation/Interfaces.h"
#include "core/LogPane.h"
#include "core/Plan.h"

namespace kvortel {

enum class StatusFlag { kOn, kError, kWarning };

// One of the six status commands: "O"n or "M"n sets or clears one flag of the object or module at
// position n (low 16 bits), repaints its markers, then logs. The number is converted first, so a
// bad one raises whatever the letter. Another letter does nothing; so does a position of 0 or
// above the table's capacity. A free slot between the count and the capacity takes the flag.
void RunStatusCommand(Plan& plan, MarkerPainter& markers, LogPane& log, StatusFlag flag, bool value,
                      std::string_view argument);

inline void WarningOnCommand(Plan& p, MarkerPainter& m, LogPane& l, std::string_view argument) {
  RunStatusCommand(p, m, l, StatusFlag::kWarning, true, argument);
}
inline void WarningOffCommand(Plan& p, MarkerPainter& m, LogPane& l, std::string_view argument) {
  RunStatusCommand(p, m, l, StatusFlag::kWarning, false, argument);
}
inline void ErrorOnCommand(Plan& p, MarkerPainter& m, LogPane& l, std::string_view argument) {
  RunStatusCommand(p, m, l, StatusFlag::kError, true, argument);
}
inline void ErrorOffCommand(Plan& p, MarkerPainter& m, LogPane& l, std::string_view argument) {
  RunStatusCommand(p, m, l, StatusFlag::kError, false, argument);
}
inline void OnOnCommand(Plan& p, MarkerPainter& m, LogPane& l, std::string_view argument) {
  RunStatusCommand(p, m, l, StatusFlag::kOn, true, argument);
}
inline void OnOffCommand(Plan& p, MarkerPainter& m, LogPane& l, std::string_view argument) {
  RunStatusCommand(p, m, l, StatusFlag::kOn, false, argument);
}

}  // namespace kvortel
