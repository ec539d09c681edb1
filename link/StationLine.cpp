#include "link/StationLine.h"

#include "core/Cp1251.h"
#include "link/PortMessages.h"

namespace kvortel {

StationLine::StationLine(PortLayer& port, FrameReceiver& receiver, const IniFile& ini,
                         SerialLink::Guard guard, SerialLink::Report reportLostLine, LogPane& log,
                         std::chrono::milliseconds unit)
    : port_(port),
      receiver_(receiver),
      ini_(ini),
      keeper_(port, unit),
      link_(port, receiver, std::move(guard),
            [this, report = std::move(reportLostLine)](const std::string& message) {
              // A line lost again while on trial was already reported.
              if (keeper_.LineLost()) report(message);
            }) {
  // A frame, not just any byte: a serial server whose adapter is gone says so in words and hangs
  // up.
  receiver.SetOnFrameHeard([this] { keeper_.Received(); });
  keeper_.SetOnRestored([&log](const std::string& device) {
    // The port name is the file system's (UTF-8); one that CP1251 cannot spell goes as it is.
    log.AppendLine(Cp1251(port_messages::kLineRestored) + TryUtf8ToCp1251(device).value_or(device));
  });
  keeper_.SetOnStateChanged([this](State state) {
    for (const auto& observer : stateObservers_) observer(state);
  });
}

StationLine::~StationLine() {
  receiver_.SetOnFrameHeard(nullptr);
}

bool StationLine::Open(const std::string& device, int baudRateIndex) {
  const bool open = Open(device, baudRateIndex, LineKeeper::OnFailure::kStayClosed);
  if (open) RememberOpenedLine(ini_, device, baudRateIndex);
  return open;
}

bool StationLine::Close() {
  const bool closed = keeper_.Close();
  RememberClosedLine(ini_);
  return closed;
}

void StationLine::OpenAtStart(const std::string& device, int baudRateIndex) {
  if (!device.empty()) {
    Open(device, baudRateIndex, LineKeeper::OnFailure::kKeepTrying);
    return;
  }
  const PortSettings remembered = Remembered();
  if (remembered.open) {
    Open(remembered.device, remembered.baudRateIndex, LineKeeper::OnFailure::kKeepTrying);
  }
}

void StationLine::Shutdown() {
  keeper_.Close();
}

PortSettings StationLine::Remembered() const {
  return ReadPortSettings(ini_);
}

bool StationLine::Open(const std::string& device, int baudRateIndex,
                       LineKeeper::OnFailure onFailure) {
  // Read at each opening: a longest wait changed by hand applies from the next one.
  keeper_.SetLongestWait(Remembered().reconnectSeconds);
  return keeper_.Open(device, baudRateIndex, onFailure);
}

}  // namespace kvortel
