#pragma once

#include <QImage>
#include <QPoint>
#include <utility>
#include <vector>

namespace kvortel {

// Small pictures packed into one, row after row, for the web page to cut out again: one file to
// fetch instead of hundreds.
class WebSpriteSheet {
 public:
  // The top-left corner the piece will have in the sheet. A null piece takes no room.
  QPoint Add(const QImage& piece);

  // The pieces at their places, transparent between them; at least 1 x 1 (an empty PNG is not one).
  QImage Compose() const;

 private:
  static constexpr int kRowWidth = 1024;

  std::vector<std::pair<QPoint, QImage>> pieces_;
  int x_ = 0;
  int y_ = 0;
  int rowHeight_ = 0;
  int width_ = 0;
};

}  // namespace kvortel
