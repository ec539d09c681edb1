/*
 * Renders each caption once, in black on white, and keeps the offsets of its dark pixels under the
 * text's CP1251 bytes. A later request for the same text returns the stored mask. Nothing is
 * erased from the map, so a returned reference stays valid while other captions are added.
 */
#include "ui/plan/CaptionMasks.h"

#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <algorithm>

#include "core/Cp1251.h"

namespace kvortel {

CaptionMasks::CaptionMasks() {
  // A small sans font that every machine we install on has; sharp, as captions are one colour.
  font_.setFamily("DejaVu Sans");
  font_.setPixelSize(11);
  font_.setStyleStrategy(QFont::NoAntialias);
}

const CaptionMasks::Mask& CaptionMasks::Of(std::string_view cp1251) {
  if (const auto found = masks_.find(cp1251); found != masks_.end()) return found->second;
  const QString text = QString::fromStdString(Cp1251ToUtf8(cp1251));
  const QFontMetrics metrics(font_);
  // An empty caption still needs an image that a painter can open.
  QImage image(std::max(1, metrics.horizontalAdvance(text) + 2), metrics.height() + 2,
               QImage::Format_RGB32);
  image.fill(Qt::white);
  {
    QPainter painter(&image);
    painter.setFont(font_);
    painter.setPen(Qt::black);
    painter.drawText(0, metrics.ascent(), text);
  }
  Mask mask;
  mask.size = image.size();
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      // Strictly below the middle: grey 127 counts as set, 128 does not.
      if (qGray(image.pixel(x, y)) < 128) mask.pixels.emplace_back(x, y);
    }
  }
  return masks_.emplace(std::string(cp1251), std::move(mask)).first->second;
}

}  // namespace kvortel
