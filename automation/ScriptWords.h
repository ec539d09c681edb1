#pragma once

#include <cstdint>

namespace kvortel::script_words {

// Script words are recognised by their WordHash only; any word with the same hash acts the same.

// Conditions
inline constexpr std::uint16_t kTime = 6528;    // time H:M:S
inline constexpr std::uint16_t kEvent = 28080;  // event ADDRESS:TEXT

// Actions
inline constexpr std::uint16_t kWarningOff = 3424;
inline constexpr std::uint16_t kErrorOff = 5120;
inline constexpr std::uint16_t kMessage = 5392;
inline constexpr std::uint16_t kMes = 7336;
inline constexpr std::uint16_t kOnOff = 10936;
inline constexpr std::uint16_t kErrorOn = 15784;
inline constexpr std::uint16_t kReply = 16856;
inline constexpr std::uint16_t kWarningOn = 20880;
inline constexpr std::uint16_t kOnOn = 26384;
inline constexpr std::uint16_t kDo = 30320;
inline constexpr std::uint16_t kFunction = 40416;

}  // namespace kvortel::script_words
