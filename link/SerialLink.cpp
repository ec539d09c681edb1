#include "link/SerialLink.h"

namespace kvortel {

SerialLink::SerialLink(PortLayer& port, FrameReceiver& receiver, Guard guard, Report reportLostLine)
    : port_(port) {
  port_.SetOnRxChar([&receiver, guard = std::move(guard)](std::size_t) {
    guard([&receiver] { receiver.ReceiveChar(); });
  });
  port_.SetOnLineLost([&receiver, report = std::move(reportLostLine)](const std::string& message) {
    receiver.ResetFramePos();
    report(message);
  });
}

SerialLink::~SerialLink() {
  port_.SetOnRxChar(nullptr);
  port_.SetOnLineLost(nullptr);
}

}  // namespace kvortel
