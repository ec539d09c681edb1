/*
 * Checks the commands that set the warning, error and on flags of objects and modules. A painter
 * that records the flag and the log length at each repaint lets the tests prove the order of the
 * steps: flag, repaint, log line. One test runs six commands on both kinds of record. The other
 * feeds arguments, from plain to malformed, to RunStatusCommand and compares the error text, the
 * repaint and the log.
 */
#include "automation/StatusCommands.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "core/Cp1251.h"
#include "core/Error.h"
#include "support/AutomationFakes.h"
#include "support/RecordingLog.h"

namespace kvortel {
namespace {

using testing::RecordingLog;
using testing::RecordingMarkers;

// Also notes, at each repaint, the watched flag of the record being painted and how many lines
// were logged by then: what the painting would show and whether the log came first.
class SnapshotMarkers : public RecordingMarkers {
 public:
  // Keeps references only, so the plan and the log must outlive the painter. The fixture declares
  // it after both.
  SnapshotMarkers(const Plan& plan, const RecordingLog& log) : plan_(plan), log_(log) {}

  void DrawModuleMarkers(std::uint16_t position) override {
    // The base call keeps the list of painted names filled, which the tests compare as well.
    RecordingMarkers::DrawModuleMarkers(position);
    // The member pointer picks the flag to read, so one painter serves all three kinds of flag.
    seen.push_back({plan_.Modules[position].*moduleFlag, log_.lines.size()});
  }
  void DrawObjectMarkers(std::uint16_t position) override {
    RecordingMarkers::DrawObjectMarkers(position);
    seen.push_back({plan_.Objects[position].*objectFlag, log_.lines.size()});
  }

  struct Seen {
    bool flag;
    std::size_t loggedLines;
    bool operator==(const Seen&) const = default;
  };
  // A test sets both pointers to the flag its command changes; On is only the starting choice.
  bool TObject_::*objectFlag = &TObject_::On;
  bool TModule::*moduleFlag = &TModule::On;
  std::vector<Seen> seen;

 private:
  const Plan& plan_;
  const RecordingLog& log_;
};

// GoogleTest finds this through the argument's type and uses it in failure messages instead of a
// dump of bytes.
void PrintTo(const SnapshotMarkers::Seen& s, std::ostream* out) {
  *out << "{flag " << s.flag << ", " << s.loggedLines << " lines logged}";
}

class StatusCommandsTest : public ::testing::Test {
 protected:
  StatusCommandsTest() {
    // Positions above these counts are free slots, which the M5 and O256 cases rely on.
    plan.ModuleCount = 2;
    plan.ObjectCount = 3;
  }

  // Returns the exception's text, or an empty string on success, so one table column can describe
  // both outcomes.
  std::string Run(StatusFlag flag, bool value, const std::string& argument) {
    try {
      RunStatusCommand(plan, markers, log, flag, value, argument);
    } catch (const Error& error) {
      return error.what();
    }
    return "";
  }

  std::unique_ptr<Plan> owner = std::make_unique<Plan>();
  Plan& plan = *owner;
  RecordingLog log;
  SnapshotMarkers markers{plan, log};
};

TEST_F(StatusCommandsTest, EachCommandSetsItsFlagThenPaintsThenLogs) {
  using Command = void (*)(Plan&, MarkerPainter&, LogPane&, std::string_view);
  // The texts are written in the source's encoding and compared byte for byte after conversion to
  // CP1251.
  const struct {
    Command command;
    const char* object;
    const char* module;
    bool TObject_::*objectFlag;
    bool TModule::*moduleFlag;
    bool value;
  } commands[] = {
      {WarningOnCommand, "Wanring ON Объект 1", "Wanring ON Модуль 1", &TObject_::Warning,
       &TModule::Warning, true},
      {WarningOffCommand, "Wanring OFF Объект 1", "Wanring OFF Модуль 1", &TObject_::Warning,
       &TModule::Warning, false},
      {ErrorOnCommand, "Error ON Объект 1", "Error ON Модуль 1", &TObject_::Error, &TModule::Error,
       true},
      {ErrorOffCommand, "Error OFF Объект 1", "Error OFF Модуль 1", &TObject_::Error,
       &TModule::Error, false},
      {OnOnCommand, "On ON Объект 1", "On ON Модуль 1", &TObject_::On, &TModule::On, true},
      {OnOffCommand, "Off OFF Объект 1", "Off OFF Модуль 1", &TObject_::On, &TModule::On, false},
  };
  for (const auto& c : commands) {
    SCOPED_TRACE(c.object);
    // Clearing the log for each command makes the recorded lengths start at 0: the object is
    // painted with 0 lines logged, the module with 1.
    log.lines.clear();
    markers.painted.clear();
    markers.seen.clear();
    markers.objectFlag = c.objectFlag;
    markers.moduleFlag = c.moduleFlag;
    // Starting from the opposite value makes a command that changes nothing fail the test.
    plan.Objects[1].*c.objectFlag = !c.value;
    plan.Modules[1].*c.moduleFlag = !c.value;
    c.command(plan, markers, log, "O1");
    c.command(plan, markers, log, "M1");
    EXPECT_EQ(plan.Objects[1].*c.objectFlag, c.value);
    EXPECT_EQ(plan.Modules[1].*c.moduleFlag, c.value);
    EXPECT_EQ(markers.painted, (std::vector<std::string>{"O1", "M1"}));
    // Each repaint already sees the new value, and comes before its record's log line.
    EXPECT_EQ(markers.seen, (std::vector<SnapshotMarkers::Seen>{{c.value, 0}, {c.value, 1}}));
    EXPECT_EQ(log.lines, (std::vector<std::string>{Cp1251(c.object), Cp1251(c.module)}));
  }
}

TEST_F(StatusCommandsTest, ArgumentForms) {
  // The first character names the table and the rest is the number. The number is read before the
  // letter is judged: "Xa" raises an error, while "X2" is silently ignored. A blank or plus before
  // the digits is accepted, a blank after them is not. The position keeps 16 bits, so 65539
  // becomes 65539 - 65536 = 3, while -1 becomes 65535, far beyond the 256 objects.
  const struct {
    const char* argument;
    const char* error;
    const char* painted;  // empty: nothing painted or logged
  } cases[] = {
      {"O2", "", "O2"},
      {"O 2", "", "O2"},
      {"O+2", "", "O2"},
      {"M5", "", "M5"},      // a free slot still takes the flag and logs
      {"M65539", "", "M3"},  // low 16 bits
      {"O256", "", "O256"},
      {"o2", "", ""},
      {"X2", "", ""},
      {"O0", "", ""},  // no entry at 0 or beyond the capacity: ignored
      {"O257", "", ""},
      {"M33", "", ""},
      {"O-1", "", ""},  // 65535 in 16 bits
      {"X", "'' is not a valid integer value", ""},
      {"Xa", "'a' is not a valid integer value", ""},
      {"", "'' is not a valid integer value", ""},
      {"O2 ", "'2 ' is not a valid integer value", ""},
      {"OO2", "'O2' is not a valid integer value", ""},
  };
  for (const auto& c : cases) {
    markers.painted.clear();
    log.lines.clear();
    EXPECT_EQ(Run(StatusFlag::kError, true, c.argument), c.error) << c.argument;
    // The check for an empty list comes first because front() on an empty vector is undefined.
    const std::string painted = markers.painted.empty() ? "" : markers.painted.front();
    EXPECT_EQ(painted, c.painted) << c.argument;
    // A repaint and a log line go together: an argument that is ignored or rejected leaves
    // neither.
    EXPECT_EQ(log.lines.size(), painted.empty() ? 0U : 1U) << c.argument;
  }
  // No case clears a flag, so the flags set along the way are still there after the loop.
  EXPECT_TRUE(plan.Objects[2].Error);
  EXPECT_TRUE(plan.Modules[5].Error);
  EXPECT_TRUE(plan.Modules[3].Error);
  // The log was cleared before the last case, and that case fails on its number.
  EXPECT_EQ(log.lines.size(), 0U);
}

}  // namespace
}  // namespace kvortel
