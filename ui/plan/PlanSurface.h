#pragma once

#include <QImage>
#include <QRect>
#include <functional>
#include <string>
#include <string_view>

#include "ui/plan/BitmapCache.h"
#include "ui/plan/CaptionMasks.h"
#include "ui/plan/Colors.h"

namespace kvortel {

// The plan's drawing surface: the loaded plan picture, painted on in place. Every operation
// writes exact pixels and clips at the picture's edges; lines and rectangles follow the rules
// the plan's geometry is written in (a line's end pixel is not painted, a rectangle covers
// x1..x2-1 by y1..y2-1).
class PlanSurface {
 public:
  explicit PlanSurface(BitmapCache& bitmaps);

  // Replaces the surface by the picture; the surface takes its size. On failure the previous
  // surface stays and the error is raised.
  void LoadPicture(const std::string& fileName);

  // Replaces the surface by a transparent one of that size, so that a piece drawn on it alone
  // keeps only its own pixels (the web page's sprites).
  void StartBlank(int width, int height);

  // Draws the bitmap file opaque, scaled to fill left..right-1 by top..bottom-1.
  void DrawBitmapScaled(const std::string& fileName, int left, int top, int right, int bottom);

  void SetPenColor(TColor color) { pen_ = ToRgb(color); }
  void SetBrushColor(TColor color) { brush_ = ToRgb(color); }
  void MoveTo(int x, int y) { x_ = x, y_ = y; }
  void LineTo(int x, int y);
  void Rectangle(int x1, int y1, int x2, int y2);
  void SetPixel(int x, int y, TColor color) {
    BeginWriting();
    Plot(x, y, ToRgb(color));
  }

  // Writes CP1251 text with its top-left corner at x, y; only the glyphs' pixels change.
  void TextOut(int x, int y, std::string_view cp1251);

  const QImage& Image() const { return image_; }
  BitmapCache& Bitmaps() { return bitmaps_; }

  // Called after every change with the area it may have touched, so that the view can schedule a
  // repaint of just that.
  void SetOnChanged(std::function<void(const QRect&)> onChanged) {
    onChanged_ = std::move(onChanged);
  }

 private:
  // Takes the pixels for writing once per operation (a copy someone holds is detached then), so
  // that painting a pixel is a plain store.
  void BeginWriting() { pixels_ = reinterpret_cast<QRgb*>(image_.bits()); }
  void Plot(int x, int y, QRgb rgb) {
    if (x >= 0 && y >= 0 && x < width_ && y < height_) {
      pixels_[static_cast<std::ptrdiff_t>(y) * stride_ + x] = rgb;
    }
  }
  void TakeSize() {
    stride_ = static_cast<int>(image_.bytesPerLine() / 4);
    width_ = image_.width();
    height_ = image_.height();
  }
  void Changed(const QRect& area) {
    if (onChanged_) onChanged_(area);
  }

  BitmapCache& bitmaps_;
  QImage image_;
  QRgb* pixels_ = nullptr;
  int stride_ = 0;
  int width_ = 0;
  int height_ = 0;
  CaptionMasks captions_;
  QRgb pen_ = ToRgb(clBlack);
  QRgb brush_ = ToRgb(clBlack);
  int x_ = 0;
  int y_ = 0;
  std::function<void(const QRect&)> onChanged_;
};

}  // namespace kvortel
