#pragma once

#include <QDeadlineTimer>
#include <QSocketNotifier>
#include <QTcpSocket>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "link/PortLayer.h"
#include "link/Rfc2217.h"

class QEventLoop;

namespace kvortel {

// The port layer over a serial server on the network: `tcp://HOST:PORT` carries the line's bytes
// as they are, `rfc2217://HOST:PORT` speaks Telnet with port control, so the rate, 8N1 and the
// modem lines are set on the server's device.
//
// Writes go straight to the socket's descriptor, as QtPortLayer writes to the device: Qt's own
// waits would read the socket and hand received bytes to the receiver in the middle of a frame.
// A connection closed by the server or broken while open is a lost line: closed and told once.
//
// The opening (name lookup, connection, Telnet negotiation) runs the event loop while it waits,
// within kConnectTimeoutMs in all: a name server or a serial server that does not answer must not
// freeze the window. A PortClose() meanwhile ends the opening as failed.
class TcpPortLayer final : public PortLayer {
 public:
  // Decoded bytes read ahead of the receiver, at most, as QtPortLayer::kReadAheadBytes.
  static constexpr qint64 kReadAheadBytes = 4096;
  static constexpr int kConnectTimeoutMs = 3000;
  // A silent dead path is noticed within about 30 s: keepalive probes after 10 s of quiet, 3 more
  // 5 s apart, and unacknowledged data given up after 30 s.
  struct DeadPathLimits {
    int keepIdleSeconds = 10;
    int keepIntervalSeconds = 5;
    int keepCount = 3;
    int userTimeoutMs = 30000;
  };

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
  // For the next opening; a test waits seconds, not half a minute.
  void SetDeadPathLimits(const DeadPathLimits& limits) { deadPathLimits_ = limits; }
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
  // Sends within the time, without Qt's buffer, after the answers still owed to the server; the
  // number of `bytes` sent.
  std::size_t Send(std::string_view bytes, int timeoutMs);
  // Runs the event loop until `done`, the deadline or a PortClose(); true when done.
  bool WaitWhileOpening(const std::function<bool()>& done, const QDeadlineTimer& deadline);
  // Connects and negotiates; raises on failure with the socket aborted.
  void Connect(const Address& address);
  // Writes the answers owed without waiting; the rest goes when the socket has room.
  void FlushReplies();
  void DropWritable();
  // Moves bytes from the socket through the decoder into the read-ahead while there is room.
  void Pump();
  void DeliverReceived();
  void OnLost();
  void CloseLostLine(std::uint64_t connection);

  QTcpSocket socket_;
  std::string portName_;
  int baudRateIndex_ = kDefaultBaudRateIndex;
  DeadPathLimits deadPathLimits_;
  bool telnet_ = false;
  bool open_ = false;
  rfc2217::Decoder decoder_;
  std::string received_;  // decoded, not yet read
  std::string replies_;   // owed to the server, not yet written; a command may be cut in half
  std::unique_ptr<QSocketNotifier> writable_;
  bool opening_ = false;
  bool openingCancelled_ = false;
  QEventLoop* openingLoop_ = nullptr;
  RxCharHandler onRxChar_;
  LineLostHandler onLineLost_;
  std::uint64_t bytesRead_ = 0;
  bool delivering_ = false;
  bool lostLinePending_ = false;
  std::uint64_t connection_ = 0;  // counts openings
};

}  // namespace kvortel
