#pragma once

namespace kvortel {

// The program's version: --version, the About box and the device of every Home Assistant entity.
inline constexpr const char* kProgramVersion = "0.002.0018";

}  // namespace kvortel
