#pragma once

#include <QRgb>

namespace kvortel {

// A 32-bit picture's pixels, for writing in place.
struct PixelTarget {
  QRgb* pixels = nullptr;
  int stride = 0;  // in pixels
  int width = 0;
  int height = 0;
};

// The line from x0, y0 towards x1, y1 in one colour, clipped at the picture's edges; the end pixel
// is left unpainted. The pixels are those of the step-by-step Bresenham walk.
void RasterLine(const PixelTarget& target, int x0, int y0, int x1, int y1, QRgb colour);

}  // namespace kvortel
