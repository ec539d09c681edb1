#pragma once

#include <string>

#include "core/Plan.h"

namespace kvortel {

// The module and object files: a count line, then one "~"-separated record per line.
//
// A file that fails to load leaves its table and counter exactly as they were, so that a later
// save cannot write a mixture of new and stale records over the operator's file. The failure is a
// DataFileError (core/RecordFields.h): the reason, the file and the line.
void LoadModules(Plan& plan, const std::string& fileName);
void LoadObjects(Plan& plan, const std::string& fileName);

// Writes both files from the tables, CR LF line ends. The module file is written first; when it
// fails the object file is not touched. Each file is replaced as a whole or not at all. Neither is
// written while the module or object file to be written is one that exists but failed to load.
void SavePlan(const Plan& plan, const std::string& moduleFileName,
              const std::string& objectFileName);

}  // namespace kvortel
