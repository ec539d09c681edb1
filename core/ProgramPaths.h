#pragma once

#include <string>

namespace kvortel {

// "Ini.ini" in the folder of the running program, whatever the current directory is.
std::string DefaultIniPath();

}  // namespace kvortel
