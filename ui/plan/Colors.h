#pragma once

#include <QColor>
#include <cstdint>

namespace kvortel {

// Colours in the 0x00BBGGRR layout of the installation's original toolkit.
using TColor = std::uint32_t;

inline constexpr TColor clBlack = 0x000000;
inline constexpr TColor clRed = 0x0000FF;
inline constexpr TColor clLime = 0x00FF00;
inline constexpr TColor clBlue = 0xFF0000;
inline constexpr TColor clOlive = 0x008080;

// As a pixel of a 32-bit QImage (0xAARRGGBB, opaque).
inline constexpr QRgb ToRgb(TColor color) {
  return 0xFF000000U | ((color & 0xFFU) << 16) | (color & 0xFF00U) | ((color >> 16) & 0xFFU);
}

}  // namespace kvortel
