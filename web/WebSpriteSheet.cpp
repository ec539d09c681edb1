/*
 * Places pieces from left to right in rows, then copies them into one image. Add only reserves the
 * place and keeps the picture, so callers know the coordinates before Compose draws anything.
 */
#include "web/WebSpriteSheet.h"

#include <algorithm>
#include <cstring>

namespace kvortel {

QPoint WebSpriteSheet::Add(const QImage& piece) {
  if (piece.isNull()) return {};
  // At x_ = 1000 a piece 32 wide would end at 1032, so it starts a new row. A piece wider than a
  // row is still placed, at x 0.
  if (x_ > 0 && x_ + piece.width() > kRowWidth) {
    y_ += rowHeight_;
    x_ = 0;
    rowHeight_ = 0;
  }
  const QPoint place(x_, y_);
  pieces_.emplace_back(place, piece.convertToFormat(QImage::Format_ARGB32));
  x_ += piece.width();
  rowHeight_ = std::max(rowHeight_, piece.height());
  width_ = std::max(width_, x_);
  return place;
}

QImage WebSpriteSheet::Compose() const {
  QImage sheet(std::max(width_, 1), std::max(y_ + rowHeight_, 1), QImage::Format_ARGB32);
  sheet.fill(Qt::transparent);
  // Copied, not painted: every pixel arrives as it is, alpha and all.
  for (const auto& [place, piece] : pieces_) {
    const auto rowBytes = static_cast<std::size_t>(piece.width()) * 4;
    for (int y = 0; y < piece.height(); ++y) {
      std::memcpy(sheet.scanLine(place.y() + y) + static_cast<std::ptrdiff_t>(place.x()) * 4,
                  piece.constScanLine(y), rowBytes);
    }
  }
  return sheet;
}

}  // namespace kvortel
