/*
 * Checks adding to and removing from the plan's tables, whose records start at index 1 and end at
 * the count. Removal moves later records down but leaves their codes alone.
 */
#include "core/PlanEdits.h"

#include <gtest/gtest.h>

#include <memory>

namespace kvortel {
namespace {

TEST(PlanEditsTest, RemovalShiftsWithoutRenumbering) {
  auto plan = std::make_unique<Plan>();
  for (int i = 1; i <= 3; ++i) AddModule(*plan, static_cast<std::uint16_t>(i * 10), 5);
  plan->Modules[3].Warning = true;
  plan->ObjectCount = 1;
  plan->Objects[1].Module = 3;
  RemoveModule(*plan, 2);
  EXPECT_EQ(plan->ModuleCount, 2);
  EXPECT_EQ(plan->Modules[2], (TModule{"", 3, 30, 5, "", false, false, true}));
  EXPECT_EQ(plan->Objects[1].Module, 3);  // now past the count
  // The new code is the new count, 2 + 1 = 3, which the shifted module already carries.
  EXPECT_EQ(AddModule(*plan, 1, 2), 3);
  EXPECT_EQ(plan->Modules[3].Code, 3);  // two modules carry code 3
  // 0 and 4 lie outside 1 to 3 and are ignored.
  RemoveModule(*plan, 0);
  RemoveModule(*plan, 4);
  EXPECT_EQ(plan->ModuleCount, 3);
  RemoveModule(*plan, 3);  // the last: only the count drops
  EXPECT_EQ(plan->ModuleCount, 2);
}

TEST(PlanEditsTest, FullTablesRefuseAdditions) {
  auto plan = std::make_unique<Plan>();
  for (int i = 1; i <= 256; ++i) ASSERT_TRUE(AddObject(*plan, 1, 1));
  // The code keeps eight bits, so 256 becomes 0.
  EXPECT_EQ(plan->Objects[256].Code, 0);
  EXPECT_EQ(plan->Objects[256].Module, 0);
  EXPECT_FALSE(AddObject(*plan, 1, 1));
  plan->ModuleCount = 32;
  EXPECT_FALSE(AddModule(*plan, 1, 1));
  RemoveObject(*plan, 1);
  EXPECT_EQ(plan->ObjectCount, 255);
  EXPECT_EQ(plan->Objects[1].Code, 2);
}

}  // namespace
}  // namespace kvortel
