#pragma once

#include <string>

#include "core/Plan.h"

namespace kvortel {

// The function file and the script file, read once at start; nothing writes them.
//
// A record that fails part-way stops the load where it is: the counter keeps the announced
// number, the records before the failing line are loaded, and of the failing line the fields
// taken before the bad one are stored. A count that is refused changes nothing.
void LoadFunctions(Plan& plan, const std::string& fileName);

// The script file: the action-script count and lines, then the time-script count and lines.
void LoadScripts(Plan& plan, const std::string& fileName);

}  // namespace kvortel
