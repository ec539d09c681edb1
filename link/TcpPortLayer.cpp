#include "link/TcpPortLayer.h"

#include <linux/sockios.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <charconv>

#include "core/Cp1251.h"
#include "core/Error.h"
#include "link/DescriptorWrite.h"
#include "link/PortMessages.h"

namespace kvortel {
namespace {

namespace msg = port_messages;

constexpr std::string_view kRawScheme = "tcp://";
constexpr std::string_view kTelnetScheme = "rfc2217://";
constexpr int kCommandTimeoutMs = 1000;

}  // namespace

std::optional<TcpPortLayer::Address> TcpPortLayer::ParseName(std::string_view name) {
  Address address;
  if (name.starts_with(kRawScheme)) {
    name.remove_prefix(kRawScheme.size());
  } else if (name.starts_with(kTelnetScheme)) {
    name.remove_prefix(kTelnetScheme.size());
    address.telnet = true;
  } else {
    return std::nullopt;
  }
  const std::size_t colon = name.rfind(':');
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  std::string_view host = name.substr(0, colon);
  const std::string_view port = name.substr(colon + 1);
  if (host.front() == '[') {
    if (host.size() < 3 || host.back() != ']') return std::nullopt;
    host = host.substr(1, host.size() - 2);
  } else if (host.find(':') != std::string_view::npos) {
    return std::nullopt;  // an IPv6 address needs its brackets to tell it from the port
  }
  unsigned value = 0;
  const auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), value);
  if (error != std::errc() || end != port.data() + port.size() || value == 0 || value > 65535) {
    return std::nullopt;
  }
  address.host = host;
  address.port = static_cast<std::uint16_t>(value);
  return address;
}

bool TcpPortLayer::IsNetworkName(std::string_view name) {
  return name.starts_with(kRawScheme) || name.starts_with(kTelnetScheme);
}

TcpPortLayer::TcpPortLayer() {
  // Qt stops reading the socket while this much waits in its buffer, so a flood is held back by
  // TCP's window, not by our memory.
  socket_.setReadBufferSize(kReadAheadBytes);
  QObject::connect(&socket_, &QTcpSocket::readyRead, &socket_, [this] { DeliverReceived(); });
  QObject::connect(&socket_, &QTcpSocket::disconnected, &socket_, [this] { OnLost(); });
  QObject::connect(&socket_, &QTcpSocket::errorOccurred, &socket_, [this] { OnLost(); });
}

TcpPortLayer::~TcpPortLayer() {
  socket_.disconnect();
  if (open_) PortClose();
}

void TcpPortLayer::SetPort(const std::string& name) {
  if (open_) RaisePortMessage(msg::kPortChangedWhileOpen);
  portName_ = name;
}

void TcpPortLayer::SetBaudRate(int index) {
  if (index >= 0 && index < static_cast<int>(kBaudRates.size())) baudRateIndex_ = index;
}

bool TcpPortLayer::PortOpen() {
  if (open_) return true;
  if (opening_) RaisePortMessage(msg::kPortBusy);  // asked again from within its own wait
  const std::optional<Address> address = ParseName(portName_);
  if (!address) RaisePortMessage(msg::kNoSuchPort);
  opening_ = true;
  openingCancelled_ = false;
  struct Reset {
    bool& flag;
    ~Reset() { flag = false; }
  } reset{opening_};
  Connect(*address);
  // Data that came with the negotiation is from before the opening, as a device's old input.
  received_.clear();
  lostLinePending_ = false;
  ++connection_;
  open_ = true;
  // Answers owed and a flood held back meanwhile go on from the event loop.
  QMetaObject::invokeMethod(
      &socket_,
      [this, connection = connection_] {
        if (connection == connection_) DeliverReceived();
      },
      Qt::QueuedConnection);
  return true;
}

void TcpPortLayer::Connect(const Address& address) {
  socket_.abort();
  DropWritable();
  decoder_ = rfc2217::Decoder();
  received_.clear();
  replies_.clear();
  telnet_ = address.telnet;
  const QDeadlineTimer deadline(kConnectTimeoutMs);
  const auto fail = [this](std::string_view message) {
    DropWritable();
    socket_.abort();
    replies_.clear();
    RaisePortMessage(message);
  };
  // By name too: Qt looks the name up in the background, so a stalled name server costs the
  // bound and no more.
  socket_.connectToHost(QString::fromStdString(address.host), address.port);
  const bool connected = WaitWhileOpening(
      [this] {
        return socket_.state() == QAbstractSocket::ConnectedState ||
               socket_.state() == QAbstractSocket::UnconnectedState;
      },
      deadline);
  if (!connected || socket_.state() != QAbstractSocket::ConnectedState) {
    const auto error = socket_.error();
    const bool unreachable = !connected || error == QAbstractSocket::ConnectionRefusedError ||
                             error == QAbstractSocket::HostNotFoundError ||
                             error == QAbstractSocket::SocketTimeoutError ||
                             error == QAbstractSocket::NetworkError;
    fail(unreachable ? msg::kNoSuchPort : msg::kSetupComm);
  }
  const int fd = static_cast<int>(socket_.socketDescriptor());
  // Frames and the RTS commands around them go out at once, not held back to fill a segment.
  socket_.setSocketOption(QAbstractSocket::LowDelayOption, 1);
  // A station that only listens sends nothing that could fail: the kernel's probes notice a dead
  // path, and data left unacknowledged gives up in bounded time.
  const int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
  const DeadPathLimits& limits = deadPathLimits_;
  ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &limits.keepIdleSeconds, sizeof(int));
  ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &limits.keepIntervalSeconds, sizeof(int));
  ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &limits.keepCount, sizeof(int));
  ::setsockopt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, &limits.userTimeoutMs, sizeof(int));
  if (!telnet_) return;

  // The settings only once the server agreed to port control: a server that refuses or does not
  // answer (a raw port, for one) would take them, and later the modem-line commands, as data for
  // its device.
  const std::string offer = rfc2217::Negotiation();
  std::size_t sent = 0;
  try {
    sent = Send(offer, static_cast<int>(std::max<qint64>(0, deadline.remainingTime())));
  } catch (const Error&) {
    // left short: fails below
  }
  if (sent < offer.size()) fail(msg::kSetupComm);
  const bool answered = WaitWhileOpening(
      [this] {
        return decoder_.ComPortAccepted() || decoder_.ComPortRefused() ||
               socket_.state() != QAbstractSocket::ConnectedState;
      },
      deadline);
  if (openingCancelled_) fail(msg::kSetupComm);
  if (!answered || !decoder_.ComPortAccepted()) fail(msg::kNoRfc2217);
  const auto rate =
      static_cast<std::uint32_t>(kBaudRates[static_cast<std::size_t>(baudRateIndex_)]);
  const std::string setup = rfc2217::SetBaudRate(rate) + rfc2217::SetDataSize(8) +
                            rfc2217::SetParity(1) + rfc2217::SetStopSize(1) +
                            rfc2217::SetControl(rfc2217::kNoFlowControl) +
                            rfc2217::SetControl(rfc2217::kDtrOn);
  sent = 0;
  try {
    sent = Send(setup, kCommandTimeoutMs);
  } catch (const Error&) {
    // left short: fails below
  }
  if (sent < setup.size()) fail(msg::kSetupComm);
}

bool TcpPortLayer::WaitWhileOpening(const std::function<bool()>& done,
                                    const QDeadlineTimer& deadline) {
  if (done()) return true;
  QEventLoop loop;
  QTimer timer;
  timer.setSingleShot(true);
  QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
  const auto check = [&] {
    if (done()) loop.quit();
  };
  // After the layer's own handlers, so that what was read is decoded by then.
  QObject::connect(&socket_, &QTcpSocket::stateChanged, &loop, check);
  QObject::connect(&socket_, &QTcpSocket::readyRead, &loop, check);
  QObject::connect(&socket_, &QTcpSocket::errorOccurred, &loop, check);
  openingLoop_ = &loop;
  timer.start(std::chrono::milliseconds(std::max<qint64>(0, deadline.remainingTime())));
  loop.exec();
  openingLoop_ = nullptr;
  return !openingCancelled_ && done();
}

bool TcpPortLayer::PortClose() {
  if (opening_ && !openingCancelled_) {
    openingCancelled_ = true;
    if (openingLoop_ != nullptr) openingLoop_->quit();
  }
  if (!open_) return true;
  open_ = false;
  const int fd = static_cast<int>(socket_.socketDescriptor());
  if (telnet_ && socket_.state() == QAbstractSocket::ConnectedState) {
    const std::string lines =
        rfc2217::SetControl(rfc2217::kDtrOff) + rfc2217::SetControl(rfc2217::kRtsOff);
    ::send(fd, lines.data(), lines.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
  }
  // Send what is queued and the end of the stream first: closing with unread input would reset
  // the connection and could lose the lines' last commands.
  if (fd >= 0) ::shutdown(fd, SHUT_WR);
  DropWritable();
  socket_.abort();
  received_.clear();
  replies_.clear();
  return true;
}

void TcpPortLayer::PortSetRts(bool state) {
  if (!open_) RaisePortMessage(msg::kEscapeCommFunction);
  if (!telnet_) return;  // a raw port has no modem lines, as a pseudo-terminal has none
  // In the data stream, so the server sees it in its place between the frame's bytes.
  const std::string command = rfc2217::SetControl(state ? rfc2217::kRtsOn : rfc2217::kRtsOff);
  if (Send(command, kCommandTimeoutMs) < command.size()) RaisePortMessage(msg::kEscapeCommFunction);
}

std::size_t TcpPortLayer::PortWrite(std::string_view bytes) {
  if (!open_) RaisePortMessage(msg::kWriteError);
  if (!telnet_) return Send(bytes, WriteTimeoutMs(bytes.size()));
  const std::string wire = rfc2217::EncodeData(bytes);
  std::size_t sent = Send(wire, WriteTimeoutMs(bytes.size()));
  const auto doubled = static_cast<std::size_t>(
      std::count(wire.begin(), wire.begin() + static_cast<std::ptrdiff_t>(sent), '\xFF'));
  // A doubled IAC cut in half would turn the next byte written into a command.
  if (doubled % 2 != 0 && Send(std::string_view(wire).substr(sent, 1), kCommandTimeoutMs) != 1) {
    RaisePortMessage(msg::kWriteError);
  }
  return sent - doubled / 2;
}

std::size_t TcpPortLayer::Send(std::string_view bytes, int timeoutMs) {
  const int fd = static_cast<int>(socket_.socketDescriptor());
  if (fd < 0) RaisePortMessage(msg::kWriteError);
  const auto send = [](int socket, const char* data, std::size_t count) {
    return ::send(socket, data, count, MSG_NOSIGNAL | MSG_DONTWAIT);
  };
  const QDeadlineTimer deadline(timeoutMs);
  if (!replies_.empty()) {
    // Whole, and first: a command cut by data would garble both.
    replies_.erase(0, WriteWithin(fd, replies_, timeoutMs, send, POLLERR | POLLNVAL));
    if (!replies_.empty()) return 0;
  }
  return WriteWithin(fd, bytes, static_cast<int>(std::max<qint64>(0, deadline.remainingTime())),
                     send, POLLERR | POLLNVAL);
}

void TcpPortLayer::DropWritable() {
  if (!writable_) return;
  // Later: this may run inside the notifier's own signal.
  writable_->setEnabled(false);
  writable_.release()->deleteLater();
}

void TcpPortLayer::FlushReplies() {
  const int fd = static_cast<int>(socket_.socketDescriptor());
  if (fd < 0) return;
  while (!replies_.empty()) {
    const ssize_t n = ::send(fd, replies_.data(), replies_.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // full, or broken: the socket's own signals report the latter
    replies_.erase(0, static_cast<std::size_t>(n));
  }
  if (replies_.empty()) {
    DropWritable();
    return;
  }
  if (!writable_) {
    writable_ = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Write);
    QObject::connect(writable_.get(), &QSocketNotifier::activated, &socket_, [this] {
      FlushReplies();
      // Reading was held back while the answers waited; nothing else would resume it.
      if (replies_.size() < static_cast<std::size_t>(kReadAheadBytes)) {
        QMetaObject::invokeMethod(
            &socket_, [this] { DeliverReceived(); }, Qt::QueuedConnection);
      }
    });
  }
}

void TcpPortLayer::PortDrain() {
  // Until the server has taken everything; when it leaves its device is the server's business.
  if (open_) WaitForEmptyOutput(static_cast<int>(socket_.socketDescriptor()), SIOCOUTQ);
}

std::size_t TcpPortLayer::PortReadInto(char* buffer, std::size_t count) {
  if (!open_) RaisePortMessage(msg::kReadError);
  const std::size_t taken = received_.copy(buffer, count);
  received_.erase(0, taken);
  bytesRead_ += taken;
  Pump();
  return taken;
}

void TcpPortLayer::Pump() {
  char chunk[kReadAheadBytes];
  // A server that floods negotiations and does not read our answers is held back by TCP as a
  // flood of data is: nothing more is read while too many answers wait.
  while ((open_ || opening_) && received_.size() < static_cast<std::size_t>(kReadAheadBytes) &&
         replies_.size() < static_cast<std::size_t>(kReadAheadBytes)) {
    // Never more than there is room for: decoding only shrinks the bytes.
    const qint64 room = kReadAheadBytes - static_cast<qint64>(received_.size());
    const qint64 got = socket_.read(chunk, room);
    if (got <= 0) break;
    const std::string_view bytes(chunk, static_cast<std::size_t>(got));
    if (telnet_) {
      decoder_.Feed(bytes, received_, replies_);
    } else {
      received_.append(bytes);
    }
  }
  if (open_ || opening_) FlushReplies();
}

void TcpPortLayer::DeliverReceived() {
  // A handler that opens a modal window runs a nested event loop; the bytes that arrive then are
  // left to this loop, so that notifications never overlap and keep their order.
  if (delivering_) return;
  delivering_ = true;
  struct Reset {
    bool& flag;
    ~Reset() { flag = false; }
  } reset{delivering_};
  // Pumped before each call, also without a handler: the server's negotiation needs its answers,
  // and bytes that came in during a nested event loop have had no notification of their own.
  while (true) {
    Pump();
    if (!open_ || !onRxChar_ || received_.empty()) break;
    const std::uint64_t readBefore = bytesRead_;
    onRxChar_(received_.size());
    if (bytesRead_ == readBefore) break;  // a handler that reads nothing must not spin
  }
}

void TcpPortLayer::OnLost() {
  if (!open_ || lostLinePending_) return;
  DropWritable();  // Qt may have closed the descriptor already
  // Close from the event loop, not from inside the socket's own signal.
  lostLinePending_ = true;
  QMetaObject::invokeMethod(
      &socket_, [this, connection = connection_] { CloseLostLine(connection); },
      Qt::QueuedConnection);
}

void TcpPortLayer::CloseLostLine(std::uint64_t connection) {
  // A connection closed and opened again meanwhile is a new line, not the lost one.
  if (connection != connection_) return;
  lostLinePending_ = false;
  if (!open_) return;
  PortClose();
  if (onLineLost_) onLineLost_(Cp1251(msg::kLineLost));
}

}  // namespace kvortel
