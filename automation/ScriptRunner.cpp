#include "automation/ScriptRunner.h"

#include "automation/ScriptText.h"

namespace kvortel {

void ScriptRunner::Run(const ScriptTable& scripts, std::uint16_t count,
                       std::vector<PreparedLine>& prepared) {
  if (prepared.size() < count) prepared.resize(count, {{}, ConditionList({}, crc_)});
  for (std::size_t i = 1; i <= count; ++i) {
    const std::string& text = scripts[i].Text;
    const ScriptHalves halves = SplitScriptLine(text);
    PreparedLine& line = prepared[i - 1];
    if (line.source != text) line = {text, ConditionList(halves.conditions, crc_)};
    if (line.conditions.Evaluate(frame_, clock_)) actions_.ExecuteActions(halves.actions);
  }
}

}  // namespace kvortel
