#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace kvortel {

// The serial line's rates, by the index that the settings window's rate list uses.
inline constexpr std::array<int, 15> kBaudRates = {110,   300,   600,    1200,   2400,
                                                   4800,  9600,  14400,  19200,  38400,
                                                   56000, 57600, 115200, 128000, 256000};
inline constexpr int kDefaultBaudRateIndex = 6;  // 9600

// The serial port as the program uses it: 8 data bits, no parity, 1 stop bit, no flow control,
// DTR raised while open. Failures raise kvortel::Error with the operator's text (CP1251).
class PortLayer {
 public:
  // Called while the port is open and received characters wait unread, with their number; again
  // after each return as long as some still wait, never while a previous call is running.
  using RxCharHandler = std::function<void(std::size_t waiting)>;
  // Called once when an open port's device goes away; the port is already closed then.
  using LineLostHandler = std::function<void(const std::string& message)>;

  virtual ~PortLayer() = default;

  // The device; assigning it while the port is open raises and changes nothing.
  virtual void SetPort(const std::string& name) = 0;
  virtual const std::string& Port() const = 0;
  // Index into kBaudRates; takes effect at the next opening.
  virtual void SetBaudRate(int index) = 0;
  virtual int BaudRate() const = 0;

  // True when the port is open afterwards; an open port is not reopened.
  virtual bool PortOpen() = 0;
  // Clears DTR and RTS, drops unread and unsent bytes and closes; true when closed afterwards.
  virtual bool PortClose() = 0;
  virtual bool PortIsOpen() const = 0;
  virtual void PortSetRts(bool state) = 0;
  // Writes the bytes and waits until they are written or the write time-out (100 ms per byte
  // plus 1000 ms) has passed; a time-out is no failure. Returns the number written.
  virtual std::size_t PortWrite(std::string_view bytes) = 0;
  // Waits until everything written has left the line, within the write time-out.
  virtual void PortDrain() = 0;
  // Up to `count` of the characters already received, without waiting, into the caller's buffer:
  // the number of characters taken.
  virtual std::size_t PortReadInto(char* buffer, std::size_t count) = 0;
  // The same as a string.
  std::string PortRead(std::size_t count) {
    std::string bytes(count, '\0');
    bytes.resize(PortReadInto(bytes.data(), count));
    return bytes;
  }

  virtual void SetOnRxChar(RxCharHandler handler) = 0;
  virtual void SetOnLineLost(LineLostHandler handler) = 0;
};

}  // namespace kvortel
