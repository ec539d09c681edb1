#include "ui/plan/LineRaster.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

namespace kvortel {
namespace {

// The walk's minor-axis offset at major step j is floor((2 minor j + major) / (2 major)). In fixed
// point with the step rounded up, it comes out exact while the accumulated excess stays below
// 1 / (2 major), that is for 2^kFraction >= 2 major^2; longer lines take the walk itself.
constexpr int kFraction = 42;
constexpr long long kLongest = 1LL << 20;

void Plot(const PixelTarget& target, long long x, long long y, QRgb colour) {
  if (x >= 0 && y >= 0 && x < target.width && y < target.height) {
    target.pixels[y * target.stride + x] = colour;
  }
}

void Walk(const PixelTarget& target, long long x0, long long y0, long long x1, long long y1,
          QRgb colour) {
  const long long dx = std::llabs(x1 - x0);
  const long long dy = -std::llabs(y1 - y0);
  const int sx = x0 < x1 ? 1 : -1;
  const int sy = y0 < y1 ? 1 : -1;
  long long error = dx + dy;
  while (x0 != x1 || y0 != y1) {
    Plot(target, x0, y0, colour);
    const long long doubled = 2 * error;
    if (doubled >= dy) error += dy, x0 += sx;
    if (doubled <= dx) error += dx, y0 += sy;
  }
}

}  // namespace

void RasterLine(const PixelTarget& target, int x0, int y0, int x1, int y1, QRgb colour) {
  const long long dx = std::llabs(static_cast<long long>(x1) - x0);
  const long long dy = std::llabs(static_cast<long long>(y1) - y0);
  const bool xMajor = dx >= dy;
  const long long major = xMajor ? dx : dy;
  const long long minor = xMajor ? dy : dx;
  if (major == 0 || target.pixels == nullptr) return;
  if (major >= kLongest) return Walk(target, x0, y0, x1, y1, colour);
  const long long sx = x0 < x1 ? 1 : -1;
  const long long sy = y0 < y1 ? 1 : -1;

  // Only the steps whose major coordinate lies inside the picture.
  const long long start = xMajor ? x0 : y0;
  const long long limit = xMajor ? target.width : target.height;
  const long long dir = xMajor ? sx : sy;
  const long long from = std::max(0LL, dir > 0 ? -start : start - limit + 1);
  const long long to = std::min(major, dir > 0 ? limit - start : start + 1);
  if (from >= to) return;

  // Locals: a pixel store could otherwise alias the target's fields.
  QRgb* const pixels = target.pixels;
  const long long stride = target.stride;
  const unsigned long long width = static_cast<unsigned long long>(target.width);
  const unsigned long long height = static_cast<unsigned long long>(target.height);
  if (minor == 0) {  // straight, as frames are: no step to work out
    if (xMajor && static_cast<unsigned long long>(y0) < height) {
      std::fill_n(pixels + y0 * stride + (sx > 0 ? x0 + from : x0 - (to - 1)), to - from, colour);
    } else if (!xMajor && static_cast<unsigned long long>(x0) < width) {
      for (long long y = y0 + sy * from, j = from; j < to; ++j, y += sy) {
        pixels[y * stride + x0] = colour;
      }
    }
    return;
  }

  const std::uint64_t scaled = static_cast<std::uint64_t>(minor) << kFraction;
  const std::uint64_t step = scaled / major + (scaled % major != 0 ? 1 : 0);
  std::uint64_t position = (std::uint64_t{1} << (kFraction - 1)) + from * step;
  if (xMajor) {
    long long x = x0 + sx * from;
    for (long long j = from; j < to; ++j, x += sx, position += step) {
      const long long y = y0 + sy * static_cast<long long>(position >> kFraction);
      if (static_cast<unsigned long long>(y) < height) pixels[y * stride + x] = colour;
    }
  } else {
    long long row = (y0 + sy * from) * stride;
    const long long rowStep = sy * stride;
    for (long long j = from; j < to; ++j, row += rowStep, position += step) {
      const long long x = x0 + sx * static_cast<long long>(position >> kFraction);
      if (static_cast<unsigned long long>(x) < width) pixels[row + x] = colour;
    }
  }
}

}  // namespace kvortel
