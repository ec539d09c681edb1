#pragma once

#include <cstdint>

#include "core/Plan.h"

namespace kvortel {

// What lies under a point of the plan: 'M' a module, 'O' an object, 'N' nothing; the position is
// 1-based in its table, 0 with 'N'.
struct HitResult {
  char Kind = 'N';
  std::uint16_t Position = 0;

  bool operator==(const HitResult&) const = default;
};

// A record lies under a point when its centre is within 22 pixels in both directions: a 45 x 45
// square.
inline bool IsUnderPoint(std::uint16_t x, std::uint16_t y, std::uint16_t pointX,
                         std::uint16_t pointY) {
  const int dx = int{x} - int{pointX};
  const int dy = int{y} - int{pointY};
  return dx > -23 && dx < 23 && dy > -23 && dy < 23;
}

// The last module under the point, unless an object is there: then the last such object.
HitResult HitTest(const Plan& plan, std::uint16_t pointX, std::uint16_t pointY);

}  // namespace kvortel
