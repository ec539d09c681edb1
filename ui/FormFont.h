#pragma once

#include <QFont>

namespace kvortel {

// The windows' font: small enough for the fixed layouts (captions in 17-pixel-high buttons),
// from a family every machine we install on has.
inline QFont FormFont(int pixelSize = 11) {
  QFont font("DejaVu Sans");
  font.setPixelSize(pixelSize);
  return font;
}

}  // namespace kvortel
