/*
 * Device and rate are set before the opening, because a new rate takes effect only at an opening.
 */
#include "link/PortControl.h"

namespace kvortel {

bool OpenPort(PortLayer& port, const std::string& device, int baudRateIndex) {
  port.SetPort(device);
  port.SetBaudRate(baudRateIndex);
  if (!port.PortOpen()) return false;
  port.PortSetRts(false);
  return true;
}

bool ClosePort(PortLayer& port) {
  return port.PortClose();
}

}  // namespace kvortel
