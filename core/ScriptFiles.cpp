#include "core/ScriptFiles.h"

#include <cstdint>

#include "core/RecordFields.h"
#include "core/TextReader.h"

namespace kvortel {
namespace {

void ReadFunction(const std::string& line, TFunction_& function) {
  FieldReader fields(line);
  function.Code = TakeNumber<std::uint16_t>(fields);
  const std::string kind = fields.Take();
  function.IsModule = kind.empty() || kind.front() != '0';  // only "0..." marks an object
  function.Parent = TakeNumber<std::uint8_t>(fields);
  function.Name = fields.Take();
  function.Command = fields.Rest();
}

void ReadScript(const std::string& line, TScript& script) {
  FieldReader fields(line);
  script.Text = fields.Take();
  script.Comment = fields.Rest();
}

void ReadScriptList(TextReader& reader, const std::string& fileName, ScriptTable& table,
                    std::uint16_t& counter) {
  counter = static_cast<std::uint16_t>(ReadRecordCount(reader, fileName, ScriptTable::Capacity));
  for (std::size_t position = 1; position <= counter; ++position) {
    ReadScript(reader.ReadLine(), table[position]);
  }
}

}  // namespace

void LoadFunctions(Plan& plan, const std::string& fileName) {
  TextReader reader = TextReader::Open(fileName);
  plan.FunctionCount =
      static_cast<std::uint16_t>(ReadRecordCount(reader, fileName, FunctionTable::Capacity));
  for (std::size_t position = 1; position <= plan.FunctionCount; ++position) {
    ReadFunction(reader.ReadLine(), plan.Functions[position]);
  }
}

void LoadScripts(Plan& plan, const std::string& fileName) {
  ++plan.ScriptRevision;  // even a load that fails part-way has changed lines
  TextReader reader = TextReader::Open(fileName);
  ReadScriptList(reader, fileName, plan.ActionScripts, plan.ActionScriptCount);
  ReadScriptList(reader, fileName, plan.TimeScripts, plan.TimeScriptCount);
}

}  // namespace kvortel
