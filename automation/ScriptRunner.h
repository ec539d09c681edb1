#pragma once

#include <cstdint>

#include "automation/Actions.h"
#include "automation/ScriptIndex.h"
#include "core/Plan.h"
#include "link/Frame.h"

namespace kvortel {

// Runs the action scripts after each received frame and the time scripts on each timer tick:
// every line in order, its actions executed when its condition list holds, each line complete
// before the next. An error ends the whole run.
//
// Each table is prepared once and again whenever the plan's script revision or the table's count
// changes.
class ScriptRunner {
 public:
  ScriptRunner(const Crc16& crc, const Plan& plan, const TCMD& frame, const Clock& clock,
               ActionRunner& actions)
      : crc_(crc), plan_(plan), frame_(frame), clock_(clock), actions_(actions) {}

  void RunActionScripts() { Run(plan_.ActionScripts, plan_.ActionScriptCount, actionLines_); }
  void RunTimeScripts() { Run(plan_.TimeScripts, plan_.TimeScriptCount, timeLines_); }

 private:
  struct PreparedTable {
    bool prepared = false;
    std::uint64_t revision = 0;
    std::uint16_t count = 0;
    ScriptIndex index;
  };

  void Run(const ScriptTable& scripts, std::uint16_t count, PreparedTable& table);

  const Crc16& crc_;
  const Plan& plan_;
  const TCMD& frame_;
  const Clock& clock_;
  ActionRunner& actions_;
  PreparedTable actionLines_;
  PreparedTable timeLines_;
};

}  // namespace kvortel
