/*
 * Runs a script table through its index, preparing the index again when it is stale.
 */
#include "automation/ScriptRunner.h"

namespace kvortel {

void ScriptRunner::Run(const ScriptTable& scripts, std::uint16_t count, PreparedTable& table) {
  // A new table's zero revision and count could equal the plan's, hence the separate flag.
  if (!table.prepared || table.revision != plan_.ScriptRevision || table.count != count) {
    table.index.Prepare(scripts, count, crc_);
    table.prepared = true;
    table.revision = plan_.ScriptRevision;
    table.count = count;
  }
  table.index.ForEachRunningLine(
      frame_, [this] { return clock_.CurrentSecond(); },
      [this](const ActionList& actions) { actions_.ExecuteActions(actions); });
}

}  // namespace kvortel
