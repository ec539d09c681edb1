#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "core/IniFile.h"
#include "core/LogPane.h"
#include "link/FrameReceiver.h"
#include "link/LineKeeper.h"
#include "link/PortLayer.h"
#include "link/PortSettings.h"
#include "link/SerialLink.h"

namespace kvortel {

// The station's serial line as the operator and the program drive it: the port joined to the
// frame receiver, kept open by reconnection, and remembered in Ini.ini's [Port] section.
class StationLine {
 public:
  using State = LineKeeper::State;

  // A lost line is reported once through `reportLostLine`; a reopened one is a line in `log`.
  // `unit` is the reconnection waits' second.
  StationLine(PortLayer& port, FrameReceiver& receiver, const IniFile& ini, SerialLink::Guard guard,
              SerialLink::Report reportLostLine, LogPane& log,
              std::chrono::milliseconds unit = std::chrono::seconds(1));
  StationLine(const StationLine&) = delete;
  StationLine& operator=(const StationLine&) = delete;
  ~StationLine();

  // "ВКЛ": opens the port and remembers the line as open. A failure raises and leaves the line
  // closed: the operator is there to see it and try again.
  bool Open(const std::string& device, int baudRateIndex);
  // "ВЫКЛ": stops the attempts, closes the port and remembers the line as closed.
  bool Close();
  // At start: the named port (a command line's), or else the remembered line if it was open.
  // A failure raises once and the attempts go on in the background.
  void OpenAtStart(const std::string& device, int baudRateIndex);
  // The program's end: closed, and remembered as it was.
  void Shutdown();

  State CurrentState() const { return keeper_.CurrentState(); }
  int Attempts() const { return keeper_.Attempts(); }  // failed ones since the line went away
  // The port name and rate of the line that is open or being reopened, or was last.
  const std::string& Device() const { return port_.Port(); }
  int BaudRateIndex() const { return port_.BaudRate(); }
  // The remembered line, for an operator about to press "ВКЛ".
  PortSettings Remembered() const;

  void AddOnStateChanged(std::function<void(State)> onStateChanged) {
    stateObservers_.push_back(std::move(onStateChanged));
  }

 private:
  bool Open(const std::string& device, int baudRateIndex, LineKeeper::OnFailure onFailure);

  PortLayer& port_;
  FrameReceiver& receiver_;
  const IniFile& ini_;
  LineKeeper keeper_;
  SerialLink link_;
  std::vector<std::function<void(State)>> stateObservers_;
};

}  // namespace kvortel
