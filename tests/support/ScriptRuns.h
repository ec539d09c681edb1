#pragma once

#include <string>
#include <vector>

#include "automation/Conditions.h"
#include "automation/ScriptIndex.h"
#include "automation/ScriptText.h"
#include "core/Error.h"
#include "core/Plan.h"
#include "link/Frame.h"

namespace kvortel::testing {

// A run of a script table as a list: the action list of each line that ran, in order, then the
// error that ended the run, if one did.
using RunOutcome = std::vector<std::string>;

// The table run the plain way: every line split and evaluated from its text, in order.
inline RunOutcome PlainRun(const ScriptTable& scripts, std::uint16_t count, const Crc16& crc,
                           const TCMD& frame, const Clock& clock) {
  RunOutcome outcome;
  try {
    for (std::size_t i = 1; i <= count; ++i) {
      const ScriptHalves halves = SplitScriptLine(scripts[i].Text);
      if (EvaluateConditions(halves.conditions, crc, frame, clock)) {
        outcome.emplace_back(halves.actions);
      }
    }
  } catch (const Error& error) {
    outcome.push_back(std::string("error: ") + error.what());
  }
  return outcome;
}

inline RunOutcome IndexedRun(const ScriptIndex& index, const TCMD& frame, const Clock& clock) {
  RunOutcome outcome;
  try {
    index.ForEachRunningLine(
        frame, [&] { return clock.CurrentSecond(); },
        [&](const ActionList& actions) { outcome.push_back(actions.Text()); });
  } catch (const Error& error) {
    outcome.push_back(std::string("error: ") + error.what());
  }
  return outcome;
}

}  // namespace kvortel::testing
