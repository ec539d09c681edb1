#pragma once

#include <QFont>
#include <QPoint>
#include <QSize>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "ui/plan/NameHash.h"

namespace kvortel {

// The pixels a caption sets, in the plan's caption font; each text is rendered once.
class CaptionMasks {
 public:
  struct Mask {
    std::vector<QPoint> pixels;
    QSize size;  // every pixel lies inside
  };

  CaptionMasks();

  // The mask of CP1251 text, its top-left corner at 0, 0.
  const Mask& Of(std::string_view cp1251);

 private:
  QFont font_;
  std::unordered_map<std::string, Mask, NameHash, std::equal_to<>> masks_;
};

}  // namespace kvortel
