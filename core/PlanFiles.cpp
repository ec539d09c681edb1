/*
 * Moves modules and objects between the plan's tables and their text files. Loading parses into a
 * copy and replaces the table only at the end; it also notes in the plan whether an existing file
 * failed to load. Saving consults those notes before it writes anything, then builds each file's
 * text in memory and replaces the file with it. The parsers and the line builders must agree on
 * the order of fields.
 */
#include "core/PlanFiles.h"

#include <cstdint>
#include <filesystem>

#include "core/Error.h"
#include "core/FileIo.h"
#include "core/InstallationPath.h"
#include "core/RecordFields.h"
#include "core/TextReader.h"

namespace kvortel {
namespace {

// Fields are taken in the order ModuleLines writes them, so a change to one needs the same change
// in the other.
TModule ParseModule(const std::string& line) {
  FieldReader fields(line);
  TModule module;
  module.Code = TakeNumber<std::uint8_t>(fields);
  module.Name = fields.Take();
  module.X = TakeNumber<std::uint16_t>(fields);
  module.Y = TakeNumber<std::uint16_t>(fields);
  module.Icon = fields.Rest();
  return module;
}

// Unlike a module's line, this one has the module number between the code and the name;
// ObjectLines writes the same order.
TObject_ ParseObject(const std::string& line) {
  FieldReader fields(line);
  TObject_ object;
  object.Code = TakeNumber<std::uint8_t>(fields);
  object.Module = TakeNumber<std::uint8_t>(fields);
  object.Name = fields.Take();
  object.X = TakeNumber<std::uint16_t>(fields);
  object.Y = TakeNumber<std::uint16_t>(fields);
  object.Icon = fields.Rest();
  return object;
}

// Reads the whole file into a copy of the table and hands both back only when every record was
// read. Entries above the new counter keep what they held. A file that exists but fails to load
// is remembered in `notLoaded`; a missing one is not, since writing it loses nothing.
template <typename TableType, typename Counter, typename Parse>
void LoadRecords(const std::string& fileName, TableType& table, Counter& counter, Parse parse,
                 std::optional<std::string>& notLoaded) {
  try {
    ReadDataFile(fileName, [&](TextReader& reader) {
      const std::size_t count = ReadRecordCount(reader, fileName, TableType::Capacity);
      // Starting from a copy means that a record which raises half-way discards only the copy.
      TableType loaded = table;
      for (std::size_t position = 1; position <= count; ++position) {
        loaded[position] = parse(reader.ReadLine());
      }
      table = std::move(loaded);
      counter = static_cast<Counter>(count);
    });
    notLoaded.reset();
  } catch (...) {
    // The error code keeps this check from raising, which would displace the load's own failure.
    std::error_code ignored;
    if (std::filesystem::exists(ResolveDataFileName(fileName), ignored)) {
      // The name is kept as configured, not as resolved, because saving compares it with the name
      // it is given.
      notLoaded = fileName;
    } else {
      notLoaded.reset();
    }
    throw;
  }
}

void RefuseFileNotLoaded(const std::optional<std::string>& notLoaded, const std::string& fileName) {
  // An empty optional equals no name, and a different name does not match either, so the plan can
  // still be saved to another file.
  if (notLoaded == fileName) {
    throw Error("'" + fileName + "' did not load: the plan is not saved over it");
  }
}

constexpr const char* kLineEnd = "\r\n";

std::string ModuleLines(const Plan& plan) {
  std::string text = std::to_string(plan.ModuleCount) + kLineEnd;
  for (std::size_t position = 1; position <= plan.ModuleCount; ++position) {
    const TModule& m = plan.Modules[position];
    // A module with code 3, name Hall, place 120, 80 and icon a.bmp becomes "3~Hall~120~80~a.bmp".
    // The conversion to text matters for the 8-bit code, which would otherwise be appended as a
    // character.
    text += std::to_string(m.Code) + "~" + m.Name + "~" + std::to_string(m.X) + "~" +
            std::to_string(m.Y) + "~" + m.Icon + kLineEnd;
  }
  return text;
}

std::string ObjectLines(const Plan& plan) {
  std::string text = std::to_string(plan.ObjectCount) + kLineEnd;
  for (std::size_t position = 1; position <= plan.ObjectCount; ++position) {
    const TObject_& o = plan.Objects[position];
    text += std::to_string(o.Code) + "~" + std::to_string(o.Module) + "~" + o.Name + "~" +
            std::to_string(o.X) + "~" + std::to_string(o.Y) + "~" + o.Icon + kLineEnd;
  }
  return text;
}

}  // namespace

void LoadModules(Plan& plan, const std::string& fileName) {
  LoadRecords(fileName, plan.Modules, plan.ModuleCount, ParseModule, plan.ModuleFileNotLoaded);
}

void LoadObjects(Plan& plan, const std::string& fileName) {
  LoadRecords(fileName, plan.Objects, plan.ObjectCount, ParseObject, plan.ObjectFileNotLoaded);
}

void SavePlan(const Plan& plan, const std::string& moduleFileName,
              const std::string& objectFileName) {
  // Both checks precede both writes, so a refused object file leaves the module file untouched as
  // well.
  RefuseFileNotLoaded(plan.ModuleFileNotLoaded, moduleFileName);
  RefuseFileNotLoaded(plan.ObjectFileNotLoaded, objectFileName);
  ReplaceFileBytes(ResolveDataFileName(moduleFileName), ModuleLines(plan));
  ReplaceFileBytes(ResolveDataFileName(objectFileName), ObjectLines(plan));
}

}  // namespace kvortel
