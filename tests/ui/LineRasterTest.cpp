#include "ui/plan/LineRaster.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <utility>
#include <vector>

namespace kvortel {
namespace {

constexpr int kWidth = 61;
constexpr int kHeight = 41;

// The pixels of the step-by-step Bresenham walk inside the picture, its end pixel left out.
std::set<std::pair<long long, long long>> Walk(long long x0, long long y0, long long x1,
                                               long long y1) {
  std::set<std::pair<long long, long long>> pixels;
  const long long dx = std::llabs(x1 - x0);
  const long long dy = -std::llabs(y1 - y0);
  long long error = dx + dy;
  while (x0 != x1 || y0 != y1) {
    if (x0 >= 0 && y0 >= 0 && x0 < kWidth && y0 < kHeight) pixels.emplace(x0, y0);
    const long long doubled = 2 * error;
    if (doubled >= dy) error += dy, x0 += x0 < x1 ? 1 : -1;
    if (doubled <= dx) error += dx, y0 += y0 < y1 ? 1 : -1;
  }
  return pixels;
}

// Draws into a picture with a margin around it and inside its rows, which must stay untouched.
::testing::AssertionResult PaintsTheWalk(int x0, int y0, int x1, int y1) {
  constexpr int kStride = kWidth + 3;
  std::vector<QRgb> buffer((kHeight + 2) * kStride, 0);
  RasterLine({buffer.data() + kStride + 1, kStride, kWidth, kHeight}, x0, y0, x1, y1, 7);
  const auto walk = Walk(x0, y0, x1, y1);
  for (int y = -1; y <= kHeight; ++y) {
    for (int x = -1; x < kStride - 1; ++x) {
      if (buffer[(y + 1) * kStride + x + 1] != (walk.contains({x, y}) ? 7U : 0U)) {
        return ::testing::AssertionFailure()
               << x0 << "," << y0 << " to " << x1 << "," << y1 << " differs at " << x << "," << y;
      }
    }
  }
  return ::testing::AssertionSuccess();
}

TEST(LineRasterTest, PaintsTheWalkClippedToThePicture) {
  // From inside, from a corner and from beyond each edge to ends around and beyond the picture:
  // every direction, straight and diagonal lines, ties half way between two pixels, each edge
  // clipping.
  for (const auto& [x0, y0] : {std::pair{30, 20}, std::pair{0, 0}, std::pair{-25, 47},
                               std::pair{75, 10}, std::pair{20, -9}, std::pair{90, 60}}) {
    for (int y1 = -50; y1 <= 90; y1 += 7) {
      for (int x1 = -40; x1 <= 100; x1 += 7) ASSERT_TRUE(PaintsTheWalk(x0, y0, x1, y1));
    }
  }
  // Straight lines crossing the edges both ways.
  EXPECT_TRUE(PaintsTheWalk(20, -9, 20, 50));
  EXPECT_TRUE(PaintsTheWalk(21, 50, 21, -9));
  EXPECT_TRUE(PaintsTheWalk(-9, 5, 70, 5));
  EXPECT_TRUE(PaintsTheWalk(70, 6, -9, 6));
  EXPECT_TRUE(PaintsTheWalk(-100000, 5, 100000, 30));
  EXPECT_TRUE(PaintsTheWalk(15, -2000000, 40, 2000000));
}

}  // namespace
}  // namespace kvortel
