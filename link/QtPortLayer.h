#pragma once

#include <QSerialPort>
#include <cstdint>

#include "link/PortLayer.h"

namespace kvortel {

// The port layer over Qt's QSerialPort. Modem lines and draining go straight to the device's
// descriptor: devices without modem-control lines (pseudo-terminals) refuse them, which is no
// failure, and Qt would otherwise raise its error signal for each refusal.
//
// A read or resource error on an open port means the device went away (a USB adapter pulled, the
// far side of a pseudo-terminal closed): the port is closed at once and the operator told once.
class QtPortLayer final : public PortLayer {
 public:
  // Received bytes read ahead of the receiver, at most; so also the most handed to the receiver
  // in one pass of the event loop.
  static constexpr qint64 kReadAheadBytes = 4096;

  QtPortLayer();
  QtPortLayer(const QtPortLayer&) = delete;
  QtPortLayer& operator=(const QtPortLayer&) = delete;
  ~QtPortLayer() override;

  void SetPort(const std::string& name) override;
  const std::string& Port() const override { return portName_; }
  void SetBaudRate(int index) override;
  int BaudRate() const override { return baudRateIndex_; }

  bool PortOpen() override;
  bool PortClose() override;
  bool PortIsOpen() const override { return port_.isOpen(); }
  void PortSetRts(bool state) override;
  std::size_t PortWrite(std::string_view bytes) override;
  void PortDrain() override;
  std::size_t PortReadInto(char* buffer, std::size_t count) override;

  void SetOnRxChar(RxCharHandler handler) override { onRxChar_ = std::move(handler); }
  void SetOnLineLost(LineLostHandler handler) override { onLineLost_ = std::move(handler); }

 private:
  void DeliverReceived();
  void OnError(QSerialPort::SerialPortError error);
  void CloseLostLine();
  // Sets or clears modem lines; false only for a real failure, not for a device without them.
  bool SetModemLines(int lines, bool state);

  QSerialPort port_;
  std::string portName_ = "COM2";
  int baudRateIndex_ = kDefaultBaudRateIndex;
  RxCharHandler onRxChar_;
  LineLostHandler onLineLost_;
  std::uint64_t bytesRead_ = 0;
  bool delivering_ = false;
  bool lostLinePending_ = false;
};

}  // namespace kvortel
