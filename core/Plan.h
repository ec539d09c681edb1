#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/Records.h"
#include "core/Table.h"

namespace kvortel {

using ModuleTable = Table<TModule, 32>;
using ObjectTable = Table<TObject_, 256>;
using FunctionTable = Table<TFunction_, 1024>;
using ScriptTable = Table<TScript, 256>;

// The whole model of the house: every table with its counter. Live entries are 1..counter.
struct Plan {
  ModuleTable Modules;
  std::uint8_t ModuleCount = 0;
  ObjectTable Objects;
  std::uint16_t ObjectCount = 0;
  FunctionTable Functions;
  std::uint16_t FunctionCount = 0;
  ScriptTable ActionScripts;
  std::uint16_t ActionScriptCount = 0;
  ScriptTable TimeScripts;
  std::uint16_t TimeScriptCount = 0;
  // Changed by whatever changes a script table's lines, so that the script engine prepares them
  // again; the engine does not compare the texts on every run.
  std::uint64_t ScriptRevision = 0;

  // A module or object file that exists but whose last load failed: the table does not hold its
  // records, so it must not be saved over it until a load of it succeeds.
  std::optional<std::string> ModuleFileNotLoaded;
  std::optional<std::string> ObjectFileNotLoaded;
};

}  // namespace kvortel
