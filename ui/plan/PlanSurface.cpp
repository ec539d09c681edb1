/*
 * Paints into one image that the surface owns. The drawing operations refresh the pixel pointer
 * with BeginWriting, write clipped pixels and then report the touched area through Changed.
 * Clipping relies on the stored stride, width and height, so TakeSize has to follow every
 * replacement of the image by one of another layout.
 */
#include "ui/plan/PlanSurface.h"

#include <algorithm>
#include <cstring>

#include "ui/plan/LineRaster.h"

namespace kvortel {

PlanSurface::PlanSurface(BitmapCache& bitmaps) : bitmaps_(bitmaps) {}

void PlanSurface::LoadPicture(const std::string& fileName) {
  // Loaded before the surface is touched, so an error leaves the old picture whole.
  const QImage& picture = bitmaps_.Load(fileName);
  const QRect before = image_.rect();
  // Usually the same picture again: copied over the pixels in place, without a new allocation.
  if (image_.isDetached() && image_.size() == picture.size() &&
      image_.format() == picture.format() && image_.bytesPerLine() == picture.bytesPerLine()) {
    std::memcpy(image_.bits(), picture.constBits(),
                static_cast<std::size_t>(picture.sizeInBytes()));
  } else {
    QImage loaded = picture;
    // Until detached, the copy shares its pixels with the cached picture. Owning them at once lets
    // the next load take the in-place path even if nothing was drawn in between.
    loaded.detach();
    image_ = std::move(loaded);
    TakeSize();
  }
  // Both areas are joined so that a smaller picture also reports the part it no longer covers.
  Changed(before | image_.rect());
}

void PlanSurface::StartBlank(int width, int height) {
  const QRect before = image_.rect();
  image_ = QImage(std::max(width, 0), std::max(height, 0), QImage::Format_ARGB32);
  image_.fill(Qt::transparent);
  TakeSize();
  Changed(before | image_.rect());
}

void PlanSurface::DrawBitmapScaled(const std::string& fileName, int left, int top, int right,
                                   int bottom) {
  if (right <= left || bottom <= top) return;
  // Fetched before writing begins, since a missing or invalid file raises an error here.
  const QImage& bitmap = bitmaps_.LoadScaled(fileName, right - left, bottom - top);
  BeginWriting();
  const int x0 = std::max(left, 0);
  const int x1 = std::min(right, width_);
  const int y1 = std::min(bottom, height_);
  const uchar* source = bitmap.constBits();
  const qsizetype sourceStride = bitmap.bytesPerLine();
  // Requested together, the cell's rows arrive from memory in parallel rather than one by one.
  for (int y = std::max(top, 0); y < y1 && x0 < x1; ++y) {
    __builtin_prefetch(source + (y - top) * sourceStride + (x0 - left) * 4);
  }
  for (int y = std::max(top, 0); y < y1 && x0 < x1; ++y) {
    const auto* from = reinterpret_cast<const QRgb*>(source + (y - top) * sourceStride);
    // Columns cut off at the left are skipped in the source too: with left = -5 and right = 35, x0
    // is 0 and copying starts at source pixel 5.
    std::memcpy(pixels_ + static_cast<std::ptrdiff_t>(y) * stride_ + x0, from + (x0 - left),
                static_cast<std::size_t>(x1 - x0) * 4);
  }
  Changed(QRect(left, top, right - left, bottom - top));
}

void PlanSurface::LineTo(int x, int y) {
  BeginWriting();
  RasterLine({pixels_, stride_, width_, height_}, x_, y_, x, y, pen_);
  Changed(QRect(QPoint(x_, y_), QPoint(x, y)).normalized());
  // The pen moves to the requested end even if the line was clipped, so a following LineTo starts
  // on the pixel left unpainted here.
  x_ = x;
  y_ = y;
}

void PlanSurface::Rectangle(int x1, int y1, int x2, int y2) {
  if (x2 <= x1 || y2 <= y1) return;
  BeginWriting();
  for (int y = y1; y < y2; ++y) {
    for (int x = x1; x < x2; ++x) {
      // The last column and row are x2 - 1 and y2 - 1: a rectangle from 0, 0 to 3, 3 gets eight
      // pen pixels around one brush pixel.
      const bool border = x == x1 || x == x2 - 1 || y == y1 || y == y2 - 1;
      Plot(x, y, border ? pen_ : brush_);
    }
  }
  Changed(QRect(x1, y1, x2 - x1, y2 - y1));
}

void PlanSurface::TextOut(int x, int y, std::string_view cp1251) {
  const CaptionMasks::Mask& mask = captions_.Of(cp1251);
  BeginWriting();
  const QRgb black = ToRgb(clBlack);
  // One test for the whole mask replaces a test per pixel: on a surface 100 wide, a mask 30 wide
  // takes this path for x from 0 to 70. Text crossing an edge is clipped pixel by pixel below.
  if (x >= 0 && y >= 0 && x <= width_ - mask.size.width() && y <= height_ - mask.size.height()) {
    QRgb* origin = pixels_ + static_cast<std::ptrdiff_t>(y) * stride_ + x;
    const std::ptrdiff_t stride = stride_;
    for (const QPoint& p : mask.pixels) origin[p.y() * stride + p.x()] = black;
  } else {
    for (const QPoint& p : mask.pixels) Plot(x + p.x(), y + p.y(), black);
  }
  Changed(QRect(QPoint(x, y), mask.size));
}

}  // namespace kvortel
