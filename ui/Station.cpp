/*
 * Members are built in declaration order, each from ones declared before it; the frame callback
 * that runs the action scripts is set last, when automation exists.
 */
#include "ui/Station.h"

namespace kvortel {

Station::Station(const std::string& iniPath, LogPane& log, WindowCaption& caption, Guard guard,
                 std::function<void(const std::string&)> reportLostLine)
    : ini(iniPath),
      receiver(port, log),
      automation(
          {crc, plan, receiver.Frame(), clock, log, markers, frameOutput, messageProgram, caption}),
      line(port, receiver, ini, std::move(guard), std::move(reportLostLine), log) {
  receiver.SetOnFrame([this] { automation.Scripts.RunActionScripts(); });
}

}  // namespace kvortel
