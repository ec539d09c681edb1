#include "ui/plan/PlanSurface.h"

#include <QPainter>
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "core/Cp1251.h"

namespace kvortel {

PlanSurface::PlanSurface(BitmapCache& bitmaps) : bitmaps_(bitmaps) {
  // A small sans font that every machine we install on has; sharp, as captions are one colour.
  font_.setFamily("DejaVu Sans");
  font_.setPixelSize(11);
  font_.setStyleStrategy(QFont::NoAntialias);
}

void PlanSurface::LoadPicture(const std::string& fileName) {
  QImage loaded = bitmaps_.Load(fileName);
  loaded.detach();
  image_ = std::move(loaded);
  Changed();
}

void PlanSurface::DrawBitmapScaled(const std::string& fileName, int left, int top, int right,
                                   int bottom) {
  if (right <= left || bottom <= top) return;
  const QImage& bitmap = bitmaps_.LoadScaled(fileName, right - left, bottom - top);
  BeginWriting();
  const int x0 = std::max(left, 0);
  const int x1 = std::min(right, width_);
  for (int y = std::max(top, 0); y < std::min(bottom, height_); ++y) {
    if (x1 <= x0) break;
    const auto* source = reinterpret_cast<const QRgb*>(bitmap.constScanLine(y - top));
    QRgb* target = pixels_ + static_cast<std::ptrdiff_t>(y) * stride_;
    std::memcpy(target + x0, source + (x0 - left), static_cast<std::size_t>(x1 - x0) * 4);
  }
  Changed();
}

void PlanSurface::LineTo(int x, int y) {
  // Bresenham from the current point; the end point itself is left unpainted.
  BeginWriting();
  const int dx = std::abs(x - x_);
  const int dy = -std::abs(y - y_);
  const int sx = x_ < x ? 1 : -1;
  const int sy = y_ < y ? 1 : -1;
  int error = dx + dy;
  int px = x_;
  int py = y_;
  while (px != x || py != y) {
    Plot(px, py, pen_);
    const int doubled = 2 * error;
    if (doubled >= dy) error += dy, px += sx;
    if (doubled <= dx) error += dx, py += sy;
  }
  x_ = x;
  y_ = y;
  Changed();
}

void PlanSurface::Rectangle(int x1, int y1, int x2, int y2) {
  if (x2 <= x1 || y2 <= y1) return;
  BeginWriting();
  for (int y = y1; y < y2; ++y) {
    for (int x = x1; x < x2; ++x) {
      const bool border = x == x1 || x == x2 - 1 || y == y1 || y == y2 - 1;
      Plot(x, y, border ? pen_ : brush_);
    }
  }
  Changed();
}

const std::vector<QPoint>& PlanSurface::GlyphPixels(std::string_view cp1251) {
  if (const auto found = glyphs_.find(cp1251); found != glyphs_.end()) return found->second;
  // Rendered once into a mask; drawing a caption then only sets those pixels.
  const QString text = QString::fromStdString(Cp1251ToUtf8(cp1251));
  const QFontMetrics metrics(font_);
  QImage mask(std::max(1, metrics.horizontalAdvance(text) + 2), metrics.height() + 2,
              QImage::Format_RGB32);
  mask.fill(Qt::white);
  {
    QPainter painter(&mask);
    painter.setFont(font_);
    painter.setPen(Qt::black);
    painter.drawText(0, metrics.ascent(), text);
  }
  std::vector<QPoint> pixels;
  for (int y = 0; y < mask.height(); ++y) {
    for (int x = 0; x < mask.width(); ++x) {
      if (qGray(mask.pixel(x, y)) < 128) pixels.emplace_back(x, y);
    }
  }
  return glyphs_.emplace(std::string(cp1251), std::move(pixels)).first->second;
}

void PlanSurface::TextOut(int x, int y, std::string_view cp1251) {
  const std::vector<QPoint>& glyphs = GlyphPixels(cp1251);
  BeginWriting();
  for (const QPoint& p : glyphs) Plot(x + p.x(), y + p.y(), ToRgb(clBlack));
  Changed();
}

}  // namespace kvortel
