/*
 * Runs action lists through the real automation code and looks at what they leave behind: log
 * lines, sent frames, record flags, painted markers and the message file. The fixture's fakes
 * collect these, and a loop over several cases clears the collections it compares before each one.
 * Errors come back from the run helper as text, so one comparison covers both success and failure.
 * The message file is written to the current directory, which is why each test works inside a
 * temporary one.
 */
#include "automation/Actions.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "core/Cp1251.h"
#include "core/Error.h"
#include "support/AutomationFixture.h"
#include "support/TempDir.h"

namespace kvortel {
namespace {

using testing::SentFrame;
using testing::TempDir;

class ActionsTest : public testing::AutomationFixture {
 protected:
  // Three objects and two modules give the records named in the flag test, O2 and M1, neighbours
  // that must stay untouched. The old directory has to be read before the change, or there would
  // be nothing to return to.
  ActionsTest() {
    plan.ObjectCount = 3;
    plan.ModuleCount = 2;
    previousDirectory = std::filesystem::current_path();
    std::filesystem::current_path(dir.Root());  // Message.txt goes to the current directory
  }
  // This body runs before the members are destroyed, so the process has left the temporary
  // directory by the time its owner goes away.
  ~ActionsTest() override { std::filesystem::current_path(previousDirectory); }

  // Gives "" when the list ran to its end and the error's text when it stopped. Only Error is
  // caught; another exception fails the test.
  std::string Run(const std::string& list) {
    try {
      automation.Actions.ExecuteActions(list);
    } catch (const Error& error) {
      return error.what();
    }
    return "";
  }

  TempDir dir;
  std::filesystem::path previousDirectory;
};

TEST_F(ActionsTest, EachActionLogsItsLine) {
  const struct {
    std::string list;
    std::vector<std::string> lines;
  } cases[] = {
      {"", {}},
      {"foo bar;;!do 1:x", {}},  // unlisted words, an empty item, "!" is part of the word
      {"reply whatever is here", {"reply  reply"}},
      {"function 7 and more", {"function  function  7 and more"}},
      {"do 7:LIGHT ON", {"do  do  7:LIGHT ON"}},
      {"message Hello world", {"message  message  Hello world"}},
      {"mes", {"mes  message  "}},
      {"warning_on O2", {Cp1251("Wanring ON Объект 2")}},
      {"reply;function 1", {"reply  reply", "function  function  1"}},
  };
  // One fixture serves all rows, so without clearing the log a row would also see the lines of
  // those before it.
  for (const auto& c : cases) {
    log.lines.clear();
    EXPECT_EQ(Run(c.list), "") << c.list;
    EXPECT_EQ(log.lines, c.lines) << c.list;
  }
}

// The flags of objects 1..3 and modules 1..2, one letter each for On, Error and Warning.
std::string FlagsOf(const Plan& plan) {
  // A cleared flag becomes "-", so each record takes three characters and a flag keeps its column:
  // "-E-" is Error alone.
  const auto letters = [](bool on, bool error, bool warning) {
    return std::string{on ? 'O' : '-', error ? 'E' : '-', warning ? 'W' : '-'};
  };
  std::string flags;
  // Records count from 1. An object is followed by a blank and a module preceded by one, which
  // puts two blanks between the groups, as in the table's strings.
  for (std::size_t i = 1; i <= 3; ++i) {
    const TObject_& o = plan.Objects[i];
    flags += letters(o.On, o.Error, o.Warning) + ' ';
  }
  for (std::size_t i = 1; i <= 2; ++i) {
    const TModule& m = plan.Modules[i];
    flags += ' ' + letters(m.On, m.Error, m.Warning);
  }
  return flags;
}

TEST_F(ActionsTest, EachStatusWordSetsOrClearsItsFlagOfTheRecordItNames) {
  // Every flag starts opposite to what the word stores, so storing the wrong value, or into the
  // wrong flag or record, shows.
  const struct {
    const char* word;
    // What the word writes; the flags start as its opposite. For "error_off" all start set, and O2
    // ends as "O-W".
    bool stores;
    const char* flags;  // objects 1..3, then modules 1..2
    const char* objectLine;
    const char* moduleLine;
  } cases[] = {
      {"warning_on", true, "--- --W ---  --W ---", "Wanring ON Объект 2", "Wanring ON Модуль 1"},
      {"warning_off", false, "OEW OE- OEW  OE- OEW", "Wanring OFF Объект 2",
       "Wanring OFF Модуль 1"},
      {"error_on", true, "--- -E- ---  -E- ---", "Error ON Объект 2", "Error ON Модуль 1"},
      {"error_off", false, "OEW O-W OEW  O-W OEW", "Error OFF Объект 2", "Error OFF Модуль 1"},
      {"on_on", true, "--- O-- ---  O-- ---", "On ON Объект 2", "On ON Модуль 1"},
      {"on_off", false, "OEW -EW OEW  -EW OEW", "Off OFF Объект 2", "Off OFF Модуль 1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.word);
    for (std::size_t i = 1; i <= 3; ++i) {
      TObject_& o = plan.Objects[i];
      o.On = o.Error = o.Warning = !c.stores;
    }
    for (std::size_t i = 1; i <= 2; ++i) {
      TModule& m = plan.Modules[i];
      m.On = m.Error = m.Warning = !c.stores;
    }
    log.lines.clear();
    markers.painted.clear();
    // One list with two items, for example "on_on O2;on_on M1", so the order of markers and log
    // lines is checked as well.
    EXPECT_EQ(Run(std::string(c.word) + " O2;" + c.word + " M1"), "");
    EXPECT_EQ(FlagsOf(plan), c.flags);
    EXPECT_EQ(markers.painted, (std::vector<std::string>{"O2", "M1"}));
    EXPECT_EQ(log.lines, (std::vector<std::string>{Cp1251(c.objectLine), Cp1251(c.moduleLine)}));
  }
}

// Only a small "p" at the start is special. Digits after it become the second line, and a leading
// 0 turns the first two lines into "0". The text begins after the blank; without a blank the whole
// argument is the text, so "p0" gives "0", "0", "p0".
TEST_F(ActionsTest, MessageFileLinesForEachArgumentForm) {
  const struct {
    const char* argument;
    std::array<std::string, 3> lines;
  } cases[] = {
      {"Hello world", {"1", "30", "Hello world"}},
      {"", {"1", "30", ""}},
      {"p5 Hello", {"1", "5", "Hello"}},
      {"p0 Hello", {"0", "0", "Hello"}},
      {"p Hello", {"1", "1", "Hello"}},
      {"pHello", {"1", "1", "pHello"}},
      {"P5 Hello", {"1", "30", "P5 Hello"}},
      {"p", {"1", "1", "p"}},
      {"p12x two words", {"1", "12x", "two words"}},
      {"p0abc d", {"0", "0", "d"}},
      {"p0", {"0", "0", "p0"}},
  };
  for (const auto& c : cases) EXPECT_EQ(MessageFileLines(c.argument), c.lines) << c.argument;
}

TEST_F(ActionsTest, MessageWritesTheFileThenStartsTheProgram) {
  // Two messages in one list: the program starts twice, but the file holds only the second,
  // because each message replaces it. The bytes above 0x7F must arrive unchanged.
  EXPECT_EQ(Run("message p5 \xCF\xF0\xE8\xE2\xE5\xF2;mes second"), "");
  EXPECT_EQ(messageProgram.starts, 2);
  EXPECT_EQ(dir.Read("Message.txt"), "1\r\n30\r\nsecond\r\n");
  EXPECT_EQ(Run("message p5 \xCF\xF0\xE8\xE2\xE5\xF2"), "");
  EXPECT_EQ(dir.Read("Message.txt"), "1\r\n5\r\n\xCF\xF0\xE8\xE2\xE5\xF2\r\n");
}

// The address ends at the first colon, so "0x10:a:b" sends "a:b" to 16. It is cut to 8 bits: 300
// becomes 300 - 256 = 44. An argument that does not start with a digit, or has no colon, sends
// nothing and is no error, but "12a" starts like a number and fails in the conversion.
TEST_F(ActionsTest, DoSendsByTheAddressRules) {
  const struct {
    std::string argument;
    std::vector<SentFrame> sent;
    std::string error;
  } cases[] = {
      {"7:LIGHT ON", {{35, 7, "LIGHT ON"}}, ""},
      {"7:", {{35, 7, ""}}, ""},
      {"300:x", {{35, 44, "x"}}, ""},
      {"0x10:a:b", {{35, 16, "a:b"}}, ""},
      {"x:1", {}, ""},
      {":1", {}, ""},
      {"1", {}, ""},
      {" 1:x", {}, ""},
      {"12a:x", {}, "'12a' is not a valid integer value"},
  };
  for (const auto& c : cases) {
    frames.sent.clear();
    log.lines.clear();
    EXPECT_EQ(Run("do " + c.argument), c.error) << c.argument;
    EXPECT_EQ(frames.sent, c.sent) << c.argument;
    EXPECT_EQ(log.lines, std::vector<std::string>{"do  do  " + c.argument});  // logged first
  }
}

TEST_F(ActionsTest, AFailingItemStopsTheRestOfTheList) {
  // The second item fails while its position is converted, before it logs, so the log holds only
  // the first item's line.
  EXPECT_EQ(Run("do 1:a;on_on Ox;do 2:b"), "'x' is not a valid integer value");
  EXPECT_EQ(frames.sent, (std::vector<SentFrame>{{35, 1, "a"}}));
  EXPECT_EQ(log.lines, std::vector<std::string>{"do  do  1:a"});
}

TEST_F(ActionsTest, AnUnwritableMessageFileIsAnError) {
  // A directory of that name cannot be opened for writing, whatever rights the user running the
  // tests has.
  std::filesystem::create_directory(dir.Path("Message.txt"));
  EXPECT_EQ(Run("message hi"), "File access denied");
  EXPECT_EQ(messageProgram.starts, 0);
}

}  // namespace
}  // namespace kvortel
