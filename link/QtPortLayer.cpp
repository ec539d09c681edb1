#include "link/QtPortLayer.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>

#include <cerrno>

#include "core/Cp1251.h"
#include "link/DescriptorWrite.h"
#include "link/PortMessages.h"

namespace kvortel {
namespace {

namespace msg = port_messages;

std::string_view OpenFailureMessage(QSerialPort::SerialPortError error) {
  switch (error) {
    case QSerialPort::DeviceNotFoundError:
      return msg::kNoSuchPort;
    case QSerialPort::PermissionError:
      return msg::kPortBusy;
    case QSerialPort::UnsupportedOperationError:
      return msg::kSetCommState;
    default:
      return msg::kSetupComm;
  }
}

}  // namespace

QtPortLayer::QtPortLayer() {
  // Qt stops reading the device while this much waits unread, so a sender faster than the
  // scripts is held back by the line's own buffers and flow control, not by our memory.
  port_.setReadBufferSize(kReadAheadBytes);
  QObject::connect(&port_, &QSerialPort::readyRead, &port_, [this] { DeliverReceived(); });
  QObject::connect(&port_, &QSerialPort::errorOccurred, &port_,
                   [this](QSerialPort::SerialPortError error) { OnError(error); });
}

QtPortLayer::~QtPortLayer() {
  port_.disconnect();
  if (port_.isOpen()) PortClose();
}

void QtPortLayer::SetPort(const std::string& name) {
  if (port_.isOpen()) RaisePortMessage(msg::kPortChangedWhileOpen);
  portName_ = name;
}

void QtPortLayer::SetBaudRate(int index) {
  if (index >= 0 && index < static_cast<int>(kBaudRates.size())) baudRateIndex_ = index;
}

bool QtPortLayer::PortOpen() {
  if (port_.isOpen()) return true;
  port_.setPortName(QString::fromLocal8Bit(portName_.data(), static_cast<int>(portName_.size())));
  port_.setBaudRate(kBaudRates[static_cast<std::size_t>(baudRateIndex_)]);
  port_.setDataBits(QSerialPort::Data8);
  port_.setParity(QSerialPort::NoParity);
  port_.setStopBits(QSerialPort::OneStop);
  port_.setFlowControl(QSerialPort::NoFlowControl);
  port_.clearError();
  if (!port_.open(QIODevice::ReadWrite)) {
    const auto error = port_.error();
    if (port_.isOpen()) port_.close();
    RaisePortMessage(OpenFailureMessage(error));
  }
  if (!SetModemLines(TIOCM_DTR, true)) {
    port_.close();
    RaisePortMessage(msg::kEscapeCommFunction);
  }
  // Bytes that waited in the device from before this opening are not ours to receive.
  port_.clear(QSerialPort::Input);
  lostLinePending_ = false;
  return true;
}

bool QtPortLayer::PortClose() {
  if (!port_.isOpen()) return true;
  SetModemLines(TIOCM_DTR | TIOCM_RTS, false);
  port_.clear(QSerialPort::AllDirections);
  port_.close();
  return !port_.isOpen();
}

void QtPortLayer::PortSetRts(bool state) {
  if (!port_.isOpen() || !SetModemLines(TIOCM_RTS, state))
    RaisePortMessage(msg::kEscapeCommFunction);
}

bool QtPortLayer::SetModemLines(int lines, bool state) {
  if (::ioctl(port_.handle(), state ? TIOCMBIS : TIOCMBIC, &lines) == 0) return true;
  return errno == ENOTTY || errno == EINVAL;  // no modem-control lines on this device
}

std::size_t QtPortLayer::PortWrite(std::string_view bytes) {
  if (!port_.isOpen()) RaisePortMessage(msg::kWriteError);
  const auto write = [](int fd, const char* data, std::size_t count) {
    return ::write(fd, data, count);
  };
  return WriteWithin(port_.handle(), bytes, WriteTimeoutMs(bytes.size()), write,
                     POLLERR | POLLHUP | POLLNVAL);
}

void QtPortLayer::PortDrain() {
  if (!port_.isOpen()) return;
  // The output queue is polled with a bound, since tcdrain() alone would wait forever on a
  // stalled line; once it is empty tcdrain() also waits for the transmitter where the driver can
  // tell.
  if (WaitForEmptyOutput(port_.handle(), TIOCOUTQ)) ::tcdrain(port_.handle());
}

std::size_t QtPortLayer::PortReadInto(char* buffer, std::size_t count) {
  if (!port_.isOpen()) RaisePortMessage(msg::kReadError);
  const qint64 got = port_.read(buffer, static_cast<qint64>(count));
  if (got < 0) RaisePortMessage(msg::kReadError);
  bytesRead_ += static_cast<std::uint64_t>(got);
  return static_cast<std::size_t>(got);
}

void QtPortLayer::DeliverReceived() {
  // A handler that opens a modal window runs a nested event loop; the bytes that arrive then are
  // left to this loop, so that notifications never overlap and keep their order.
  if (delivering_ || !onRxChar_) return;
  delivering_ = true;
  struct Reset {
    bool& flag;
    ~Reset() { flag = false; }
  } reset{delivering_};
  // Qt reads the device only from the event loop, so one pass hands over at most the read-ahead
  // and a flood still lets the window repaint and the timer tick between passes.
  while (port_.isOpen()) {
    const qint64 waiting = port_.bytesAvailable();
    if (waiting <= 0) break;
    const std::uint64_t readBefore = bytesRead_;
    onRxChar_(static_cast<std::size_t>(waiting));
    if (bytesRead_ == readBefore) break;  // a handler that reads nothing must not spin
  }
}

void QtPortLayer::OnError(QSerialPort::SerialPortError error) {
  const bool lineLost = error == QSerialPort::ReadError || error == QSerialPort::ResourceError;
  if (!lineLost || !port_.isOpen() || lostLinePending_) return;
  // Qt keeps reporting the error until the port is closed; close it from the event loop, not from
  // inside the port's own signal.
  lostLinePending_ = true;
  QMetaObject::invokeMethod(
      &port_, [this] { CloseLostLine(); }, Qt::QueuedConnection);
}

void QtPortLayer::CloseLostLine() {
  lostLinePending_ = false;
  if (!port_.isOpen()) return;
  PortClose();
  if (onLineLost_) onLineLost_(Cp1251(msg::kLineLost));
}

}  // namespace kvortel
