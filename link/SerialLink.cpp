#include "link/SerialLink.h"

namespace kvortel {

SerialLink::SerialLink(PortLayer& port, FrameReceiver& receiver, Guard guard, Report reportLostLine)
    : port_(port) {
  port_.SetOnRxChar([this, &receiver, guard = std::move(guard)](std::size_t waiting) {
    // After a script's error the guard has shown it; the characters after that frame go on, as
    // long as the port they came from is still open.
    do {
      guard([&receiver, waiting] { receiver.ReceiveChars(waiting); });
    } while (receiver.HasUnread() && port_.PortIsOpen());
    if (!port_.PortIsOpen()) receiver.DropUnread();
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
