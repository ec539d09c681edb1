#pragma once

#include <QTcpSocket>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "link/PortLayer.h"
#include "link/Rfc2217.h"

namespace kvortel {

// The port layer over a serial server on the network: `tcp://HOST:PORT` carries the line's bytes
// as they are, `rfc2217://HOST:PORT` speaks Telnet with port control, so the rate, 8N1 and the
// modem lines are set on the server's device.
//
// Writes go straight to the socket's descriptor, as QtPortLayer writes to the device: Qt's own
// waits would read the socket and hand received bytes to the receiver in the middle of a frame.
// A connection closed by the server or broken while open is a lost line: closed and told once.
class TcpPortLayer final : public PortLayer {
 public:
  // Decoded bytes read ahead of the receiver, at most, as QtPortLayer::kReadAheadBytes.
  static constexpr qint64 kReadAheadBytes = 4096;
  static constexpr int kConnectTimeoutMs = 3000;

  struct Address {
    bool telnet = false;
    std::string host;
    std::uint16_t port = 0;
  };
  // The address in a network port's name; nothing for a device or a malformed name.
  static std::optional<Address> ParseName(std::string_view name);
  // True when the name asks for a network port, well-formed or not.
  static bool IsNetworkName(std::string_view name);

  TcpPortLayer();
  TcpPortLayer(const TcpPortLayer&) = delete;
  TcpPortLayer& operator=(const TcpPortLayer&) = delete;
  ~TcpPortLayer() override;

  void SetPort(const std::string& name) override;
  const std::string& Port() const override { return portName_; }
  void SetBaudRate(int index) override;
  int BaudRate() const override { return baudRateIndex_; }

  bool PortOpen() override;
  bool PortClose() override;
  bool PortIsOpen() const override { return open_; }
  void PortSetRts(bool state) override;
  std::size_t PortWrite(std::string_view bytes) override;
  void PortDrain() override;
  std::size_t PortReadInto(char* buffer, std::size_t count) override;

  void SetOnRxChar(RxCharHandler handler) override { onRxChar_ = std::move(handler); }
  void SetOnLineLost(LineLostHandler handler) override { onLineLost_ = std::move(handler); }

 private:
  // Sends within the time, without Qt's buffer; the number of bytes sent.
  std::size_t Send(std::string_view bytes, int timeoutMs);
  // Moves bytes from the socket through the decoder into the read-ahead while there is room.
  void Pump();
  void DeliverReceived();
  void OnLost();
  void CloseLostLine(std::uint64_t connection);

  QTcpSocket socket_;
  std::string portName_;
  int baudRateIndex_ = kDefaultBaudRateIndex;
  bool telnet_ = false;
  bool open_ = false;
  rfc2217::Decoder decoder_;
  std::string received_;  // decoded, not yet read
  std::string replies_;
  RxCharHandler onRxChar_;
  LineLostHandler onLineLost_;
  std::uint64_t bytesRead_ = 0;
  bool delivering_ = false;
  bool lostLinePending_ = false;
  std::uint64_t connection_ = 0;  // counts openings
};

}  // namespace kvortel
