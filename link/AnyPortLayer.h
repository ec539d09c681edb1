#pragma once

#include "link/QtPortLayer.h"
#include "link/TcpPortLayer.h"

namespace kvortel {

// The port layer for any port name: a serial server's `tcp://` or `rfc2217://` address goes over
// the network, anything else is a device. The choice is made at each opening.
class AnyPortLayer final : public PortLayer {
 public:
  AnyPortLayer() = default;
  AnyPortLayer(const AnyPortLayer&) = delete;
  AnyPortLayer& operator=(const AnyPortLayer&) = delete;

  void SetPort(const std::string& name) override;
  const std::string& Port() const override { return portName_; }
  void SetBaudRate(int index) override;
  int BaudRate() const override { return active_->BaudRate(); }

  bool PortOpen() override;
  bool PortClose() override { return active_->PortClose(); }
  bool PortIsOpen() const override { return active_->PortIsOpen(); }
  void PortSetRts(bool state) override { active_->PortSetRts(state); }
  std::size_t PortWrite(std::string_view bytes) override { return active_->PortWrite(bytes); }
  void PortDrain() override { active_->PortDrain(); }
  std::size_t PortReadInto(char* buffer, std::size_t count) override {
    return active_->PortReadInto(buffer, count);
  }

  void SetOnRxChar(RxCharHandler handler) override;
  void SetOnLineLost(LineLostHandler handler) override;

 private:
  QtPortLayer device_;
  TcpPortLayer network_;
  PortLayer* active_ = &device_;
  std::string portName_ = device_.Port();
};

}  // namespace kvortel
