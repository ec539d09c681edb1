/*
 * Builds the menu for a point on the plan and clicks its entries by tag. The point picks a record,
 * the record picks the functions listed, and a click looks up the function's code and runs its
 * command, which shows up as a sent frame. Entries stay in place between clicks, so one build can
 * serve several.
 */
#include "automation/FunctionMenu.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "automation/Automation.h"
#include "core/RecordTag.h"
#include "support/AutomationFixture.h"

namespace kvortel {
namespace {

using namespace testing;

class FunctionMenuTest : public AutomationFixture {
 protected:
  // The numbers are chosen to expose mix-ups: module 2 has code 7, so a list made by code would
  // miss F1 and F3, and F2 belongs to object 2, which shares its position.
  FunctionMenuTest() {
    plan.ModuleCount = 2;
    plan.Modules[1] = {"Hall", 9, 100, 100, ""};
    plan.Modules[2] = {"Kitchen", 7, 300, 100, ""};  // code 7 at position 2
    plan.ObjectCount = 2;
    plan.Objects[1] = {"Lamp", 2, 1, 310, 110, ""};  // over module 2
    plan.Objects[2] = {"Fan", 2, 2, 500, 500, ""};
    AddFunction({"F1", true, 2, 11, "do 1:f1"});
    AddFunction({"F2", false, 2, 12, "do 1:f2"});
    AddFunction({"F3", true, 2, 13, "do 1:f3"});
    AddFunction({"L1", false, 1, 14, "do 1:l1"});
    AddFunction({"L2", false, 1, 11, "do 1:l2"});  // the code of F1
  }

  // Raises the count first, because the table starts at 1.
  void AddFunction(const TFunction_& function) { plan.Functions[++plan.FunctionCount] = function; }

  std::vector<std::string> Captions() const {
    std::vector<std::string> captions;
    for (const auto& entry : automation.Menu.Entries()) captions.push_back(entry.Caption);
    return captions;
  }
};

TEST_F(FunctionMenuTest, ListsTheFunctionsOfTheRecordByPosition) {
  automation.Menu.BuildFunctionMenu(290, 80);  // module 2 only
  EXPECT_EQ(Captions(), (std::vector<std::string>{"Click", "-", "F1", "F3"}));
  // A tag is the entry's index: 0 is "Click", 1 the separator, and functions follow from 2. Tag 3
  // is therefore F3.
  const std::vector<int> tags = {0, 1, 2, 3};
  for (std::size_t i = 0; i < tags.size(); ++i)
    EXPECT_EQ(automation.Menu.Entries()[i].Tag, tags[i]);
  automation.Menu.FunctionMenuItemClick(3);
  EXPECT_EQ(frames.sent, (std::vector<SentFrame>{{35, 1, "f3"}}));
}

TEST_F(FunctionMenuTest, EmptyGroundGivesNoEntries) {
  automation.Menu.BuildFunctionMenu(700, 700);
  EXPECT_TRUE(automation.Menu.Entries().empty());
}

TEST_F(FunctionMenuTest, AnObjectOverAModuleWins) {
  automation.Menu.BuildFunctionMenu(305, 105);  // module 2 and object 1
  EXPECT_EQ(Captions(), (std::vector<std::string>{"Click", "-", "L1", "L2"}));
  automation.Menu.FunctionMenuItemClick(3);  // L2 shares F1's code: F1's command runs
  EXPECT_EQ(frames.sent, (std::vector<SentFrame>{{35, 1, "f1"}}));

  automation.Menu.FunctionMenuItemClick(0);  // "Click"
  // Both records under the point set the caption, the object last, yet only the object is switched
  // and painted.
  EXPECT_EQ(caption.captions, (std::vector<std::string>{"M2", "O1"}));
  EXPECT_TRUE(plan.Objects[1].On);
  EXPECT_FALSE(plan.Modules[2].On);
  EXPECT_EQ(markers.painted, std::vector<std::string>{"O1"});
  automation.Menu.FunctionMenuItemClick(0);
  EXPECT_FALSE(plan.Objects[1].On);
}

TEST_F(FunctionMenuTest, EveryFunctionOfARecordGetsAnEntry) {
  // Drops the fixture's functions, so the new ones fill the table from 1.
  plan.FunctionCount = 0;
  for (int i = 1; i <= 100; ++i) {
    AddFunction({RecordTag('F', i), false, 2, static_cast<std::uint16_t>(i), "do 5:x"});
  }
  automation.Menu.BuildFunctionMenu(500, 500);
  // One hundred functions and the two fixed entries; the last function has tag 101.
  ASSERT_EQ(automation.Menu.Entries().size(), 102U);
  automation.Menu.FunctionMenuItemClick(101);
  EXPECT_EQ(frames.sent.size(), 1U);
  automation.Menu.FunctionMenuItemClick(1);    // the separator does nothing
  automation.Menu.FunctionMenuItemClick(500);  // nor does a tag that is not there
  EXPECT_EQ(frames.sent.size(), 1U);
}

TEST(FindFunctionTest, FindsTheFirstWithThatCode) {
  auto plan = std::make_unique<Plan>();
  plan->FunctionCount = 2;
  plan->Functions[1] = {"A", true, 1, 5, "first"};
  plan->Functions[2] = {"B", true, 1, 5, "second"};
  // Codes need not be unique: the lower position wins.
  EXPECT_EQ(FindFunction(*plan, 5)->Command, "first");
  EXPECT_FALSE(FindFunction(*plan, 6).has_value());
}

}  // namespace
}  // namespace kvortel
