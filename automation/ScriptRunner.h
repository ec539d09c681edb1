#pragma once

#include <string>
#include <vector>

#include "automation/Actions.h"
#include "automation/Conditions.h"
#include "core/Plan.h"
#include "link/Frame.h"

namespace kvortel {

// Runs the action scripts after each received frame and the time scripts on each timer tick:
// every line in order, its actions executed when its condition list holds, each line complete
// before the next. An error ends the whole run.
//
// Each line's condition list is prepared once and kept while the line's text stays the same.
class ScriptRunner {
 public:
  ScriptRunner(const Crc16& crc, const Plan& plan, const TCMD& frame, const Clock& clock,
               ActionRunner& actions)
      : crc_(crc), plan_(plan), frame_(frame), clock_(clock), actions_(actions) {}

  void RunActionScripts() { Run(plan_.ActionScripts, plan_.ActionScriptCount, actionLines_); }
  void RunTimeScripts() { Run(plan_.TimeScripts, plan_.TimeScriptCount, timeLines_); }

 private:
  struct PreparedLine {
    std::string source;
    ConditionList conditions;
  };

  void Run(const ScriptTable& scripts, std::uint16_t count, std::vector<PreparedLine>& prepared);

  const Crc16& crc_;
  const Plan& plan_;
  const TCMD& frame_;
  const Clock& clock_;
  ActionRunner& actions_;
  std::vector<PreparedLine> actionLines_;
  std::vector<PreparedLine> timeLines_;
};

}  // namespace kvortel
