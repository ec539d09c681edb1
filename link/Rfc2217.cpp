/*
 * Builds the Telnet byte sequences that set up a serial server's port and decodes what the server
 * sends back. Outgoing settings share one frame, IAC SB COM-PORT code value IAC SE, with the value
 * passed through the same IAC doubling as line data. Incoming bytes run through a state machine
 * that appends plain data to one string and negotiation answers to another. The option tables
 * start as if Negotiation() had been sent, so a fresh Decoder belongs to each connection.
 */
#include "link/Rfc2217.h"

namespace kvortel::rfc2217 {
namespace {

std::string Verb(unsigned char verb, unsigned char option) {
  return {static_cast<char>(kIac), static_cast<char>(verb), static_cast<char>(option)};
}

std::string ComPortCommand(unsigned char code, std::string_view value) {
  std::string command = {static_cast<char>(kIac), static_cast<char>(kSb),
                         static_cast<char>(kComPort), static_cast<char>(code)};
  // Only the value is escaped: a 255 in it would otherwise read as the start of a command, while
  // the closing IAC SE must stay single to end the frame.
  command += EncodeData(value);
  command += static_cast<char>(kIac);
  command += static_cast<char>(kSe);
  return command;
}

std::string ComPortCommand(unsigned char code, std::uint8_t value) {
  return ComPortCommand(code, std::string(1, static_cast<char>(value)));
}

// The options we ask for at connect, and so agree to when the server asks.
bool WantLocal(unsigned char option) {
  return option == kBinary || option == kSuppressGoAhead || option == kComPort;
}

bool WantRemote(unsigned char option) {
  return option == kBinary || option == kSuppressGoAhead;
}

}  // namespace

std::string EncodeData(std::string_view data) {
  std::string wire;
  wire.reserve(data.size());
  for (const char c : data) {
    wire += c;
    // Where char is signed, byte 255 is -1 and would never equal kIac without the cast.
    if (static_cast<unsigned char>(c) == kIac) wire += c;
  }
  return wire;
}

std::string Negotiation() {
  return Verb(kWill, kComPort) + Verb(kWill, kBinary) + Verb(kDo, kBinary) +
         Verb(kWill, kSuppressGoAhead) + Verb(kDo, kSuppressGoAhead);
}

std::string SetBaudRate(std::uint32_t rate) {
  // Most significant byte first: 9600 is 0x2580, so the value is 0, 0, 0x25, 0x80.
  const std::string value = {static_cast<char>(rate >> 24), static_cast<char>(rate >> 16),
                             static_cast<char>(rate >> 8), static_cast<char>(rate)};
  return ComPortCommand(1, value);
}

std::string SetDataSize(std::uint8_t bits) {
  return ComPortCommand(2, bits);
}
std::string SetParity(std::uint8_t parity) {
  return ComPortCommand(3, parity);
}
std::string SetStopSize(std::uint8_t size) {
  return ComPortCommand(4, size);
}
std::string SetControl(std::uint8_t value) {
  return ComPortCommand(5, value);
}

Decoder::Decoder() {
  for (const unsigned char option : {kBinary, kSuppressGoAhead, kComPort}) {
    // Must match what Negotiation() sends: an option marked kAsked here has its answer taken
    // silently.
    if (WantLocal(option)) local_[option] = Option::kAsked;
    if (WantRemote(option)) remote_[option] = Option::kAsked;
  }
}

// The state outlives the call, so an IAC ending one chunk is completed by the first byte of the
// next.
void Decoder::Feed(std::string_view received, std::string& data, std::string& replies) {
  for (const char c : received) {
    const auto byte = static_cast<unsigned char>(c);
    switch (state_) {
      case State::kData:
        if (byte == kIac) {
          state_ = State::kCommand;
        } else {
          data += c;
        }
        break;
      case State::kCommand:
        if (byte == kIac) {
          data += c;
          state_ = State::kData;
        } else {
          Command(byte);
        }
        break;
      case State::kOption:
        Negotiate(byte, replies);
        state_ = State::kData;
        break;
      case State::kSub:
        // The server's port notifications and answers to our settings: nothing we act on.
        if (byte == kIac) state_ = State::kSubIac;
        break;
      case State::kSubIac:
        if (byte == kIac) {
          // A doubled IAC is a value byte, so 255 255 240 does not end the subnegotiation.
          state_ = State::kSub;
        } else if (byte == kSe) {
          state_ = State::kData;
        } else {
          Command(byte);  // a subnegotiation cut short by another command
        }
        break;
    }
  }
}

void Decoder::Command(unsigned char byte) {
  if (byte == kDo || byte == kDont || byte == kWill || byte == kWont) {
    verb_ = byte;
    state_ = State::kOption;
  } else if (byte == kSb) {
    state_ = State::kSub;
  } else {
    state_ = State::kData;  // NOP, GA, a stray SE and the other two-byte commands
  }
}

// Replies only where the state changes (RFC 854, RFC 1143), so two sides cannot loop; an answer
// to our own request is taken without reply.
void Decoder::Negotiate(unsigned char option, std::string& replies) {
  const bool enable = verb_ == kDo || verb_ == kWill;
  const bool ours = verb_ == kDo || verb_ == kDont;
  // DO and DONT are about our side of the option, WILL and WONT about the server's.
  Option& state = ours ? local_[option] : remote_[option];
  const bool wanted = ours ? WantLocal(option) : WantRemote(option);
  const unsigned char yes = ours ? kWill : kDo;
  const unsigned char no = ours ? kWont : kDont;
  if (option == kComPort && !enable) comPortRefused_ = true;
  if (enable) {
    if (state == Option::kAsked) {
      state = Option::kYes;
    } else if (state == Option::kNo) {
      // An unwanted option stays kNo and is refused again at each request: DO 1 gets WONT 1.
      if (wanted) state = Option::kYes;
      replies += Verb(wanted ? yes : no, option);
    }
  } else {
    // Only an option in force is acknowledged when turned off; a refusal of our own request, still
    // kAsked, gets no reply.
    if (state == Option::kYes) replies += Verb(no, option);
    state = Option::kNo;
  }
}

}  // namespace kvortel::rfc2217
