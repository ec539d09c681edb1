#pragma once

#include <string>

#include "link/PortLayer.h"

namespace kvortel {

// "ВКЛ": takes the device and the rate index, opens the port and clears RTS. True when open.
bool OpenPort(PortLayer& port, const std::string& device, int baudRateIndex);

// "ВЫКЛ": true when the port is closed afterwards.
bool ClosePort(PortLayer& port);

}  // namespace kvortel
