/*
 * Reads and writes the remembered line in an ini file within a temporary directory, comparing the
 * parsed settings or the file's exact text.
 */
#include "link/PortSettings.h"

#include <gtest/gtest.h>

#include <string>

#include "support/TempDir.h"

namespace kvortel {
namespace {

TEST(PortSettingsTest, ReadsTheRememberedLine) {
  // Section and key names match in either case. Baud is turned into an index, 115200 to 12 and
  // 256000 to 14, and an unlisted rate such as 1234 falls back to the default. Reconnect is 30
  // when absent and is held within 0 to 86400, so -5 gives 0 and 2147483647 gives 86400.
  const struct {
    const char* ini;
    std::string device;
    int baudRateIndex;
    bool open;
    int reconnect;
  } cases[] = {
      {"[Options]\r\ncommunication=1\r\n", "", kDefaultBaudRateIndex, false, 30},
      {"[Port]\r\nDevice=/dev/ttyUSB0\r\nBaud=115200\r\nOpen=1\r\nReconnect=60\r\n", "/dev/ttyUSB0",
       12, true, 60},
      {"[port]\r\ndevice=rfc2217://cellar:4001\r\nbaud=1234\r\nopen=0\r\n", "rfc2217://cellar:4001",
       kDefaultBaudRateIndex, false, 30},
      {"[Port]\r\nDevice=tcp://10.0.0.5:4001\r\nOpen=1\r\nReconnect=-5\r\n", "tcp://10.0.0.5:4001",
       kDefaultBaudRateIndex, true, 0},
      {"[Port]\r\nOpen=1\r\nBaud=256000\r\n", "", 14, false, 30},  // no device: nothing to open
      {"[Port]\r\nReconnect=86400\r\n", "", kDefaultBaudRateIndex, false, 86400},
      {"[Port]\r\nReconnect=2147483647\r\n", "", kDefaultBaudRateIndex, false, 86400},
  };
  for (const auto& c : cases) {
    testing::TempDir dir;
    const PortSettings settings = ReadPortSettings(IniFile(dir.Write("Ini.ini", c.ini)));
    EXPECT_EQ(settings.device, c.device) << c.ini;
    EXPECT_EQ(settings.baudRateIndex, c.baudRateIndex) << c.ini;
    EXPECT_EQ(settings.open, c.open) << c.ini;
    EXPECT_EQ(settings.reconnectSeconds, c.reconnect) << c.ini;
  }
}

TEST(PortSettingsTest, OpeningAndClosingAreRememberedInPlace) {
  testing::TempDir dir;
  const IniFile ini(dir.Write("Ini.ini", "[Port]\r\nReconnect=10\r\n[Options]\r\nx=1\r\n"));
  RememberOpenedLine(ini, "/dev/ttyS0", 12);
  // New keys go to the end of their own section, ahead of [Options], and Reconnect stays where it
  // was.
  EXPECT_EQ(dir.Read("Ini.ini"),
            "[Port]\r\nReconnect=10\r\nDevice=/dev/ttyS0\r\nBaud=115200\r\nOpen=1\r\n"
            "[Options]\r\nx=1\r\n");
  // Closing clears the open flag and keeps the device.
  RememberClosedLine(ini);
  const PortSettings settings = ReadPortSettings(ini);
  EXPECT_EQ(settings.device, "/dev/ttyS0");
  EXPECT_FALSE(settings.open);
  EXPECT_EQ(settings.reconnectSeconds, 10);
}

}  // namespace
}  // namespace kvortel
