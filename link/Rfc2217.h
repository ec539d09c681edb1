#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

// Telnet (RFC 854) with the serial port control of RFC 2217, as a serial server's telnet port
// speaks it: data with IAC doubled, option negotiation, and the COM-PORT-OPTION subnegotiation.
namespace kvortel::rfc2217 {

inline constexpr unsigned char kIac = 255;
inline constexpr unsigned char kDont = 254;
inline constexpr unsigned char kDo = 253;
inline constexpr unsigned char kWont = 252;
inline constexpr unsigned char kWill = 251;
inline constexpr unsigned char kSb = 250;
inline constexpr unsigned char kSe = 240;

inline constexpr unsigned char kBinary = 0;
inline constexpr unsigned char kSuppressGoAhead = 3;
inline constexpr unsigned char kComPort = 44;

// SET-CONTROL values.
inline constexpr unsigned char kNoFlowControl = 1;
inline constexpr unsigned char kDtrOn = 8;
inline constexpr unsigned char kDtrOff = 9;
inline constexpr unsigned char kRtsOn = 11;
inline constexpr unsigned char kRtsOff = 12;

// The data bytes as they go on the wire: every IAC doubled.
std::string EncodeData(std::string_view data);

// What the client says at connect: it will control the port, and both directions are binary
// and without go-ahead.
std::string Negotiation();

std::string SetBaudRate(std::uint32_t rate);
std::string SetDataSize(std::uint8_t bits);
std::string SetParity(std::uint8_t parity);  // 1: none
std::string SetStopSize(std::uint8_t size);  // 1: one stop bit
std::string SetControl(std::uint8_t value);

// Splits what the server sends into data and Telnet commands, whatever the chunking, and works
// out the replies owed to the server's negotiation. It assumes Negotiation() was sent at connect.
class Decoder {
 public:
  Decoder();

  // Appends the data bytes in `received` to `data` and the replies to send to `replies`.
  void Feed(std::string_view received, std::string& data, std::string& replies);

  // Whether the server accepted port control.
  bool ComPortAccepted() const { return local_[kComPort] == Option::kYes; }
  // Whether the server refused it (DONT, or a WONT for an option it was never asked to do).
  bool ComPortRefused() const { return comPortRefused_; }

 private:
  enum class State { kData, kCommand, kOption, kSub, kSubIac };
  enum class Option : std::uint8_t { kNo, kYes, kAsked };

  void Command(unsigned char byte);
  void Negotiate(unsigned char option, std::string& replies);

  State state_ = State::kData;
  unsigned char verb_ = 0;
  // Our side of each option (WILL/WONT) and the server's side (DO/DONT).
  std::array<Option, 256> local_{};
  std::array<Option, 256> remote_{};
  bool comPortRefused_ = false;
};

}  // namespace kvortel::rfc2217
