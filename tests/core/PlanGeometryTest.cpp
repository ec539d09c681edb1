/*
 * Checks which record a point hits: first the square around a single position, then the choice
 * between overlapping records.
 */
#include "core/PlanGeometry.h"

#include <gtest/gtest.h>

#include <memory>

namespace kvortel {
namespace {

TEST(PlanGeometryTest, TheHitSquareReaches22PixelsEachWay) {
  const struct {
    int x, y;
    bool under;
  } cases[] = {{100, 100, true}, {122, 78, true},  {78, 122, true},  {123, 100, false},
               {100, 77, false}, {77, 100, false}, {100, 123, false}};
  for (const auto& c : cases) {
    EXPECT_EQ(
        IsUnderPoint(static_cast<std::uint16_t>(c.x), static_cast<std::uint16_t>(c.y), 100, 100),
        c.under)
        << c.x << "," << c.y;
  }
  EXPECT_TRUE(IsUnderPoint(5, 5, 20, 20));  // signed differences of unsigned coordinates
  // In 16 bits, 65535 - 0 would read as -1 and count as close, so the difference needs a wider
  // type.
  EXPECT_FALSE(IsUnderPoint(65535, 0, 0, 0));
}

TEST(PlanGeometryTest, LaterRecordsWinAndObjectsBeatModules) {
  auto plan = std::make_unique<Plan>();
  EXPECT_EQ(HitTest(*plan, 10, 10), (HitResult{'N', 0}));
  plan->ModuleCount = 2;
  plan->Modules[1] = {"", 1, 100, 100, ""};
  plan->Modules[2] = {"", 2, 110, 100, ""};
  // The point is 5 pixels from both modules, and the higher index wins.
  EXPECT_EQ(HitTest(*plan, 105, 100), (HitResult{'M', 2}));
  plan->ObjectCount = 256;
  for (std::size_t i = 1; i <= 256; ++i) plan->Objects[i] = {"", 0, 0, 1000, 1000, ""};
  plan->Objects[256] = {"", 0, 0, 100, 100, ""};
  // Only object 256 is in reach; its index does not fit in eight bits.
  EXPECT_EQ(HitTest(*plan, 105, 100), (HitResult{'O', 256}));
}

}  // namespace
}  // namespace kvortel
