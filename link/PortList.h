#pragma once

#include <string>
#include <vector>

namespace kvortel {

// The serial ports present: the devices the system reports and the stable names under
// /dev/serial/by-id/, sorted ignoring case. Never fails; a machine without ports gives none.
std::vector<std::string> ListSerialPorts();

}  // namespace kvortel
