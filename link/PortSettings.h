#pragma once

#include <string>

#include "core/IniFile.h"
#include "link/PortLayer.h"

namespace kvortel {

// The remembered line, section [Port] of Ini.ini: the port name, the rate, whether the line was
// open when the operator last opened or closed it, and the longest wait between reconnection
// attempts in seconds (0: none).
struct PortSettings {
  std::string device;  // empty: no line remembered, the port starts closed
  int baudRateIndex = kDefaultBaudRateIndex;
  bool open = false;
  int reconnectSeconds = 30;
};

// A rate that is not one of the line's rates reads as the default one.
PortSettings ReadPortSettings(const IniFile& ini);

// "ВКЛ" that succeeded: Device, Baud and Open=1.
void RememberOpenedLine(const IniFile& ini, const std::string& device, int baudRateIndex);
// "ВЫКЛ": Open=0.
void RememberClosedLine(const IniFile& ini);

}  // namespace kvortel
