/*
 * Converts between the stored section and the settings in memory: the file holds the rate itself,
 * the program an index into kBaudRates.
 */
#include "link/PortSettings.h"

#include <algorithm>

namespace kvortel {
namespace {

constexpr const char* kSection = "Port";
// Longer waits would overflow the wait's milliseconds into short ones; a day is long enough.
constexpr int kLongestReconnectSeconds = 24 * 60 * 60;

}  // namespace

PortSettings ReadPortSettings(const IniFile& ini) {
  PortSettings settings;
  settings.device = ini.ReadString(kSection, "Device", "");
  const int rate = ini.ReadInteger(kSection, "Baud", kBaudRates[kDefaultBaudRateIndex]);
  // 9600 is found at index 6; an unlisted rate leaves the default index untouched.
  const auto known = std::find(kBaudRates.begin(), kBaudRates.end(), rate);
  if (known != kBaudRates.end()) {
    settings.baudRateIndex = static_cast<int>(known - kBaudRates.begin());
  }
  settings.open = !settings.device.empty() && ini.ReadInteger(kSection, "Open", 0) == 1;
  // A negative wait becomes 0, which turns reconnection off; 100000 becomes 86400.
  settings.reconnectSeconds =
      std::clamp(ini.ReadInteger(kSection, "Reconnect", 30), 0, kLongestReconnectSeconds);
  return settings;
}

// The index must lie within kBaudRates: at() throws otherwise, before anything is written.
void RememberOpenedLine(const IniFile& ini, const std::string& device, int baudRateIndex) {
  ini.WriteValues(kSection,
                  {{"Device", device},
                   {"Baud", std::to_string(kBaudRates.at(static_cast<std::size_t>(baudRateIndex)))},
                   {"Open", "1"}});
}

void RememberClosedLine(const IniFile& ini) {
  ini.WriteValues(kSection, {{"Open", "0"}});
}

}  // namespace kvortel
