/*
 * Loads the function table and the two script tables of the plan from text files. ReadDataFile
 * opens the file and turns failures into located errors, while the loader's lambda reads a count,
 * then that many lines, and finally moves tables and counters into the plan.
 */
#include "core/ScriptFiles.h"

#include <cstdint>

#include "core/RecordFields.h"
#include "core/TextReader.h"

namespace kvortel {

TFunction_ ParseFunction(const std::string& line) {
  FieldReader fields(line);
  TFunction_ function;
  // The calls follow the field order of the line: "5~0~2~Lamp~a~b" gives Code 5, an object parent
  // at position 2, Name "Lamp" and Command "a~b".
  function.Code = TakeNumber<std::uint16_t>(fields);
  const std::string kind = fields.Take();
  function.IsModule = kind.empty() || kind.front() != '0';  // only "0..." marks an object
  function.Parent = TakeNumber<std::uint8_t>(fields);
  function.Name = fields.Take();
  function.Command = fields.Rest();
  return function;
}

namespace {

void ReadScript(const std::string& line, TScript& script) {
  FieldReader fields(line);
  script.Text = fields.Take();
  script.Comment = fields.Rest();
}

void ReadScriptList(TextReader& reader, const std::string& fileName, ScriptTable& table,
                    std::uint16_t& counter) {
  counter = static_cast<std::uint16_t>(ReadRecordCount(reader, fileName, ScriptTable::Capacity));
  for (std::size_t position = 1; position <= counter; ++position) {
    // Past the end of the file ReadLine gives empty lines, which become empty scripts here. In the
    // function file such a line raises, since its code is no number.
    ReadScript(reader.ReadLine(), table[position]);
  }
}

}  // namespace

void LoadFunctions(Plan& plan, const std::string& fileName) {
  ReadDataFile(fileName, [&](TextReader& reader) {
    const auto count =
        static_cast<std::uint16_t>(ReadRecordCount(reader, fileName, FunctionTable::Capacity));
    // Starting from the current table means entries past count keep their old records.
    FunctionTable loaded = plan.Functions;
    for (std::size_t position = 1; position <= count; ++position) {
      loaded[position] = ParseFunction(reader.ReadLine());
    }
    plan.Functions = std::move(loaded);
    plan.FunctionCount = count;
  });
}

void LoadScripts(Plan& plan, const std::string& fileName) {
  ReadDataFile(fileName, [&](TextReader& reader) {
    ScriptTable actions = plan.ActionScripts;
    ScriptTable times = plan.TimeScripts;
    std::uint16_t actionCount = 0;
    std::uint16_t timeCount = 0;
    ReadScriptList(reader, fileName, actions, actionCount);
    ReadScriptList(reader, fileName, times, timeCount);
    plan.ActionScripts = std::move(actions);
    plan.TimeScripts = std::move(times);
    plan.ActionScriptCount = actionCount;
    plan.TimeScriptCount = timeCount;
    ++plan.ScriptRevision;  // the script engine prepares the new lines
  });
}

}  // namespace kvortel
