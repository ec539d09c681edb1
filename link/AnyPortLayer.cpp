/*
 * Forwards one port interface to a device layer or a network layer. Baud rate and handlers go to
 * both, so either is ready when opening picks it.
 */
#include "link/AnyPortLayer.h"

namespace kvortel {

void AnyPortLayer::SetPort(const std::string& name) {
  active_->SetPort(name);  // raises while open
  portName_ = name;
}

void AnyPortLayer::SetBaudRate(int index) {
  device_.SetBaudRate(index);
  network_.SetBaudRate(index);
}

bool AnyPortLayer::PortOpen() {
  if (active_->PortIsOpen()) return true;
  active_ = TcpPortLayer::IsNetworkName(portName_) ? static_cast<PortLayer*>(&network_) : &device_;
  // SetPort gave the name only to the layer active then, which may be the other one.
  active_->SetPort(portName_);
  return active_->PortOpen();
}

void AnyPortLayer::SetOnRxChar(RxCharHandler handler) {
  device_.SetOnRxChar(handler);
  network_.SetOnRxChar(std::move(handler));
}

void AnyPortLayer::SetOnLineLost(LineLostHandler handler) {
  device_.SetOnLineLost(handler);
  network_.SetOnLineLost(std::move(handler));
}

}  // namespace kvortel
