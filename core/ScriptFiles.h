#pragma once

#include <string>

#include "core/Plan.h"

namespace kvortel {

// The function file and the script file, read at start and at a reload; nothing writes them.
//
// Each file is read whole into copies of its tables, which replace the old ones only when every
// line loaded: a file broken part-way leaves the tables and counters as they were, so a reload
// never runs new lines beside stale ones. The failure is a DataFileError (core/RecordFields.h):
// the reason, the file and the line.
void LoadFunctions(Plan& plan, const std::string& fileName);

// One record line of the function file; raises for a field that is not a number.
TFunction_ ParseFunction(const std::string& line);

// The script file: the action-script count and lines, then the time-script count and lines.
void LoadScripts(Plan& plan, const std::string& fileName);

}  // namespace kvortel
