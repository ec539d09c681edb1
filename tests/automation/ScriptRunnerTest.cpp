/*
 * Feeds whole script lines, conditions and actions together, to the runner and reads the result
 * from the log and the sent frames. Action scripts are tested against the fixture's current frame,
 * time scripts against its clock, each from its own table. The runner keeps prepared lines between
 * runs, so a test that edits a line must also raise the plan's revision.
 */
#include "automation/ScriptRunner.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "automation/Automation.h"
#include "core/Error.h"
#include "support/AutomationFixture.h"

namespace kvortel {
namespace {

using namespace testing;

class ScriptRunnerTest : public AutomationFixture {
 protected:
  ScriptRunnerTest() { frame = {'#', 1, 0, 1, "x"}; }

  // Fills the table from position 1 and sets the count, but leaves the revision alone.
  void SetActionScripts(const std::vector<std::string>& lines) {
    plan.ActionScriptCount = static_cast<std::uint16_t>(lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i) plan.ActionScripts[i + 1].Text = lines[i];
  }
};

TEST_F(ScriptRunnerTest, SplitsEachLineAtItsFirstHash) {
  SetActionScripts({
      "event 1:x#reply;do 1:a#b",  // the action list is "reply;do 1:a#b"
      "reply",                     // no "#": never runs
      "#reply",                    // empty condition list: never runs
      "event 1:x#function a#b",
  });
  automation.Scripts.RunActionScripts();
  EXPECT_EQ(log.lines,
            (std::vector<std::string>{"reply  reply", "do  do  1:a#b", "function  function  a#b"}));
  EXPECT_EQ(frames.sent, (std::vector<SentFrame>{{35, 1, "a#b"}}));
}

TEST_F(ScriptRunnerTest, LinesRunInOrderAndAnErrorEndsTheRun) {
  // The second line stays silent, because its last condition is false. The fourth logs its action
  // and then fails on "9a", so neither its "reply" nor the fifth line runs.
  SetActionScripts({"event 1:x#do 1:first", "event 1:x;event 2:y#reply", "event 1:x#do 2:second",
                    "event 1:x#do 9a:bad;reply", "event 1:x#do 3:never"});
  frame.Address = 1;
  EXPECT_THROW(automation.Scripts.RunActionScripts(), Error);
  EXPECT_EQ(frames.sent, (std::vector<SentFrame>{{35, 1, "first"}, {35, 2, "second"}}));
  EXPECT_EQ(log.lines.back(), "do  do  9a:bad");
}

TEST_F(ScriptRunnerTest, TimeScriptsRunOnTheirOwnTable) {
  plan.TimeScriptCount = 1;
  plan.TimeScripts[1].Text = "time 0:0:30#do 4:poll";
  // The same condition in the other table: a "reply" line in the log would show that the wrong
  // table ran.
  SetActionScripts({"time 0:0:30#reply"});
  clock.second = 29;
  automation.Scripts.RunTimeScripts();
  clock.second = 30;
  automation.Scripts.RunTimeScripts();
  EXPECT_EQ(frames.sent, (std::vector<SentFrame>{{35, 4, "poll"}}));
  EXPECT_TRUE(log.lines.size() == 1);
}

TEST_F(ScriptRunnerTest, ChangedLinesArePreparedAgainWhenTheRevisionChanges) {
  SetActionScripts({"event 1:x#reply"});
  automation.Scripts.RunActionScripts();
  plan.ActionScripts[1].Text = "event 1:y#reply";
  ++plan.ScriptRevision;
  automation.Scripts.RunActionScripts();
  plan.ActionScripts[1].Text = "event z:x#reply";
  ++plan.ScriptRevision;
  // The text now names "z" as the address, so the error proves that the new line was read. The log
  // still has one line, as the edit before it no longer matched the frame.
  EXPECT_THROW(automation.Scripts.RunActionScripts(), Error);
  EXPECT_EQ(log.lines.size(), 1U);
  // No revision step here: the count goes from 1 to 2, and both lines run, which makes three log
  // lines.
  SetActionScripts({"event 1:x#reply", "event 1:x#reply"});  // a new count alone is seen too
  automation.Scripts.RunActionScripts();
  EXPECT_EQ(log.lines.size(), 3U);
}

}  // namespace
}  // namespace kvortel
