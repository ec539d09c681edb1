/*
 * Checks loading of the function file and of the script file, which holds action scripts followed
 * by time scripts. A function record has numeric fields, so a missing or broken one fails the
 * load, whereas a script line is plain text and is accepted in almost any shape; there the errors
 * come from the counts. A failed load must leave the tables and the script revision as they were,
 * and a successful one changes the revision.
 */
#include "core/ScriptFiles.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/Error.h"
#include "core/RecordFields.h"
#include "support/DataFileFixture.h"

namespace kvortel {
namespace {

class ScriptFilesTest : public testing::DataFileFixture {};

TEST_F(ScriptFilesTest, LoadsFunctionsWithTheirOwnerKind) {
  LoadFunctions(plan, dir.Write("f.txt",
                                "7\r\n5~1~2~Light~do 1:on\r\n6~0~3~Fan~a~b\r\n7~00~1~X~\r\n"
                                "8~2~1~Y~\r\n9~M~1~Z~\r\n10~~1~Empty kind~\r\n"
                                "11~0x~$FF~Hex~\r\n"));
  ASSERT_EQ(plan.FunctionCount, 7);
  EXPECT_EQ(plan.Functions[1], (TFunction_{"Light", true, 2, 5, "do 1:on"}));
  EXPECT_EQ(plan.Functions[2], (TFunction_{"Fan", false, 3, 6, "a~b"}));
  // The first character of the second field decides: "0", "00" and "0x" mean not a module, and
  // everything else here, even an empty field, means a module.
  const bool isModule[] = {true, false, false, true, true, true, false};
  for (std::size_t i = 1; i <= 7; ++i) EXPECT_EQ(plan.Functions[i].IsModule, isModule[i - 1]) << i;
  EXPECT_EQ(plan.Functions[7].Parent, 255);
}

TEST_F(ScriptFilesTest, LoadsMoreFunctionsThanAnEightBitCount) {
  std::string bytes = "300\r\n";
  for (int i = 1; i <= 300; ++i) bytes += std::to_string(i) + "~1~1~F~\r\n";
  LoadFunctions(plan, dir.Write("f.txt", bytes));
  // 300 is more than eight bits can hold, both for the count and for the code of the last record.
  ASSERT_EQ(plan.FunctionCount, 300);
  EXPECT_EQ(plan.Functions[300].Code, 300);
}

// A reload must not run new lines beside stale ones: a file broken part-way leaves every table
// it feeds as it was, and the failure says where the file broke.
TEST_F(ScriptFilesTest, AFileBrokenPartWayKeepsItsTablesWhole) {
  const struct {
    const char* name;
    // A pointer to the loading function, so one table of cases covers both kinds of file.
    Loader load;
    std::string bytes;
    std::string reason;
    // Blank lines count too. In "line missing" the blank line is 1, the count 2 and the two
    // records 3 and 4, so the absent third record is reported at 5.
    std::size_t line;
  } cases[] = {
      {"bad field", LoadFunctions, "3\r\n1~1~1~A~\r\n2~0~x~B~\r\n3~1~1~C~\r\n",
       "'x' is not a valid integer value", 3},
      {"line missing", LoadFunctions, "\r\n3\r\n1~1~1~A~\r\n2~0~2~B~\r\n",
       "'' is not a valid integer value", 5},
      {"count", LoadFunctions, "\r\n  \r\n2x\r\n1~1~1~A~\r\n", "Invalid numeric input", 3},
      // three action scripts announced, two present: the time count is read as the third
      {"short action list", LoadScripts, "3\r\na#b~\r\nc#d~\r\n1\r\nx#y~\r\n",
       "Invalid numeric input", 5},
      {"time count", LoadScripts, "2\r\na#b~\r\nc#d~\r\n1x\r\nt#u~\r\n", "Invalid numeric input",
       4},
      {"time count too big", LoadScripts, "1\r\na#b~\r\n257",
       "'" + dir.Path("data.txt") + "': 257 records announced, at most 256 allowed", 3},
  };
  // Fills all three tables first, so that a loader touching a table outside its own file would be
  // noticed as well.
  LoadFunctions(plan, dir.Write("f.txt", "2\r\n1~1~1~Old1~\r\n2~1~1~Old2~\r\n"));
  LoadScripts(plan, dir.Write("s.txt", "2\r\nold#1~\r\nold#2~\r\n1\r\nold#t~\r\n"));
  const Plan before = plan;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      c.load(plan, dir.Write("data.txt", c.bytes));
      ADD_FAILURE() << "loaded";
    } catch (const DataFileError& error) {
      EXPECT_EQ(error.what(), c.reason);
      EXPECT_EQ(error.FileName(), dir.Path("data.txt"));
      EXPECT_EQ(error.Line(), c.line);
    }
    EXPECT_EQ(plan.FunctionCount, before.FunctionCount);
    EXPECT_EQ(plan.Functions, before.Functions);
    EXPECT_EQ(plan.ActionScriptCount, before.ActionScriptCount);
    EXPECT_EQ(plan.ActionScripts, before.ActionScripts);
    EXPECT_EQ(plan.TimeScriptCount, before.TimeScriptCount);
    EXPECT_EQ(plan.TimeScripts, before.TimeScripts);
    EXPECT_EQ(plan.ScriptRevision, before.ScriptRevision) << "nothing new to prepare";
  }
}

TEST_F(ScriptFilesTest, RefusedCountsChangeNothing) {
  LoadFunctions(plan, dir.Write("f.txt", "1\r\n1~1~1~A~\r\n"));
  // The limit is checked before the table is changed, so the function loaded above survives.
  EXPECT_EQ(ErrorOf(LoadFunctions, "1025\r\n"),
            "'" + dir.Path("data.txt") + "': 1025 records announced, at most 1024 allowed");
  EXPECT_EQ(plan.FunctionCount, 1);
  EXPECT_EQ(ErrorOf(LoadFunctions, "many\r\n"), "Invalid numeric input");
  EXPECT_EQ(plan.FunctionCount, 1);
  EXPECT_EQ(plan.Functions[1].Name, "A");
  // An empty file is a valid file without records: unlike a refused count, it does clear the
  // table.
  EXPECT_EQ(ErrorOf(LoadFunctions, ""), "no error");
  EXPECT_EQ(plan.FunctionCount, 0);
  LoadScripts(plan, dir.Write("s.txt", "1\r\na#b~\r\n1\r\nc#d~\r\n"));
  EXPECT_EQ(ErrorOf(LoadScripts, "257\r\n"),
            "'" + dir.Path("data.txt") + "': 257 records announced, at most 256 allowed");
  EXPECT_EQ(plan.ActionScriptCount, 1);
  EXPECT_EQ(plan.TimeScriptCount, 1);
}

TEST_F(ScriptFilesTest, CtrlZInsideALineEndsTheFileThere) {
  LoadScripts(plan, dir.Write("s.txt", "1\r\na#b~half\x1A, the rest~\r\n1\r\nt#u~\r\n"));
  ASSERT_EQ(plan.ActionScriptCount, 1);
  EXPECT_EQ(plan.ActionScripts[1].Text, "a#b");
  EXPECT_EQ(plan.ActionScripts[1].Comment, "half");
  // The lines after Ctrl-Z are not seen, and a time count that is absent altogether means 0 rather
  // than an error.
  EXPECT_EQ(plan.TimeScriptCount, 0);
}

TEST_F(ScriptFilesTest, LoadsBothScriptLists) {
  LoadScripts(plan, dir.Write("s.txt",
                              "2\r\nevent 1:on#on_on O1~Lamp ~on~\r\nno separator\r\n"
                              "\r\n  \r\n1 time scripts\r\ntime 0:0:30#do 1:poll~\r\n\x1A"));
  ASSERT_EQ(plan.ActionScriptCount, 2);
  // Only the first "~" separates text from comment; later ones, even at the end of the line, stay
  // in the comment.
  EXPECT_EQ(plan.ActionScripts[1], (TScript{"event 1:on#on_on O1", "Lamp ~on~"}));
  // Without a separator the whole line becomes the comment and the text stays empty, so nothing is
  // left to run.
  EXPECT_EQ(plan.ActionScripts[2], (TScript{"", "no separator"}));
  // Blank lines before the time count are skipped, and words after the number are allowed when a
  // blank separates them; "1x" would be refused.
  ASSERT_EQ(plan.TimeScriptCount, 1);
  EXPECT_EQ(plan.TimeScripts[1], (TScript{"time 0:0:30#do 1:poll", ""}));
}

TEST_F(ScriptFilesTest, ScriptFileShapes) {
  const struct {
    std::string bytes;
    std::uint16_t actions, times;
  } cases[] = {
      {"1\r\na#b~c\r\n", 1, 0},  // ends after the action scripts
      // three announced, two present: the time count becomes the third action script
      {"3\r\na#b~\r\nc#d~\r\n1\r\n2 more\r\n", 3, 2},
      {"", 0, 0},
  };
  for (const auto& c : cases) {
    plan.ActionScriptCount = plan.TimeScriptCount = 0;
    // Taken before each load, because even an empty file has to change the revision.
    const auto revision = plan.ScriptRevision;
    EXPECT_EQ(ErrorOf(LoadScripts, c.bytes), "no error") << c.bytes;
    EXPECT_NE(plan.ScriptRevision, revision) << "the script engine must prepare them again";
    EXPECT_EQ(plan.ActionScriptCount, c.actions) << c.bytes;
    // In the second case "2 more" is read as the time count. No lines follow it, yet both scripts
    // are counted, since a missing script line is not an error.
    EXPECT_EQ(plan.TimeScriptCount, c.times) << c.bytes;
  }
  // Left from the second case: the empty file after it reset the counts but did not wipe the
  // records.
  EXPECT_EQ(plan.ActionScripts[3], (TScript{"", "1"}));
}

TEST_F(ScriptFilesTest, AMissingFileLeavesTheTablesEmpty) {
  EXPECT_THROW(
      {
        try {
          LoadScripts(plan, dir.Path("none.txt"));
        } catch (const Error& error) {
          EXPECT_STREQ(error.what(), "File not found");
          // Thrown again so that the outer check sees the exception after its text has been
          // compared.
          throw;
        }
      },
      Error);
  EXPECT_EQ(plan.ActionScriptCount, 0);
}

}  // namespace
}  // namespace kvortel
