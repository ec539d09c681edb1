/*
 * Drives start, reload, option changes and closing through one Lifecycle working on files in a
 * temporary directory. The fixture owns the ini file, plan, options and drawing and passes them to
 * the Lifecycle, so a test can look straight at what a call changed. Paths reach Start through the
 * ini file, so a test that wants the data files loaded has to write the options first. The outcome
 * is read from three places: the error text, the plan's tables, and one shared list that records
 * drawing calls in order.
 */
#include "core/Lifecycle.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <memory>
#include <string>
#include <vector>

#include "core/Error.h"
#include "core/PlanFiles.h"
#include "support/TempDir.h"

namespace kvortel {
namespace {

using testing::TempDir;

// Draws nothing: each call appends its own name, so a comparison with the list catches a missing,
// repeated or misplaced step. The reset callback in Start() writes to the same list, which shows
// its place relative to the drawing.
class RecordingDrawing : public PlanDrawing {
 public:
  void RedrawPlan() override { steps.push_back("RedrawPlan"); }
  void LoadPlanImage() override { steps.push_back("LoadPlanImage"); }
  void DrawLinks() override { steps.push_back("DrawLinks"); }
  void DrawModules() override { steps.push_back("DrawModules"); }
  void DrawObjects() override { steps.push_back("DrawObjects"); }
  std::vector<std::string> steps;
};

class LifecycleTest : public ::testing::Test {
 protected:
  LifecycleTest() {
    // A data file is a count line followed by that many records, with fields separated by "~".
    // Here the one module has code 1, name Hall, X 10, Y 20 and an empty icon after the last
    // separator.
    dir.Write("modules.txt", "1\r\n1~Hall~10~20~\r\n");
    dir.Write("objects.txt", "1\r\n1~1~Lamp~30~40~\r\n");
    dir.Write("functions.txt", "1\r\n1~1~1~Light~\r\n");
    // This file carries two lists, each with its own count: first the action scripts, then the
    // time scripts.
    dir.Write("scripts.txt", "1\r\na#b~\r\n1\r\nc#d~\r\n");
  }

  // Turns the outcome into text, so that a test can compare success and failure alike. An
  // exception of a type other than Error is not caught here unless it derives from Error, and then
  // fails the test.
  std::string Start() {
    try {
      lifecycle.Start({[this](int left, int top) {
                         place = {left, top};
                       },
                       [this] { drawing.steps.push_back("ResetRunState"); }});
    } catch (const Error& error) {
      return error.what();
    }
    return "no error";
  }

  // X is hexadecimal and gives 64; Y is not a number, so the start falls back on its default of
  // 180. The communication value is passed as raw text, which lets a test store something other
  // than 0 or 1.
  void WriteOptions(const std::string& communication) {
    dir.Write("Ini.ini", "[Position]\r\nX=0x40\r\nY=abc\r\n[Options]\r\nfile_BMP=" +
                             dir.Path("plan.bmp") + "\r\nfile_Module=" + dir.Path("modules.txt") +
                             "\r\nfile_Object_=" + dir.Path("objects.txt") +
                             "\r\nfile_Function_=" + dir.Path("functions.txt") +
                             "\r\nfile_Script=" + dir.Path("scripts.txt") +
                             "\r\ncommunication=" + communication + "\r\n");
  }

  // Declaration order matters here: the ini path is built from dir, plan refers to what owner
  // holds, and the Lifecycle takes the members above it.
  TempDir dir;
  IniFile ini{dir.Path("Ini.ini")};
  Crc16 crc;
  std::unique_ptr<Plan> owner = std::make_unique<Plan>();
  Plan& plan = *owner;
  TOptions options;
  RecordingDrawing drawing;
  Lifecycle lifecycle{ini, crc, plan, options, drawing};
  // Neither test that checks the place expects -1, so a callback that was not called shows up.
  std::pair<int, int> place{-1, -1};
};

TEST_F(LifecycleTest, FirstStartUsesDefaultsAndStopsAtTheModuleFile) {
  // A leftover count, so that the 0 expected below shows the start clearing it even though the
  // module file then fails to open.
  plan.ModuleCount = 3;
  EXPECT_EQ(Start(), "File not found");
  EXPECT_EQ(crc.WordHash("time"), 6528);
  EXPECT_EQ(place, std::make_pair(180, 180));
  EXPECT_EQ(options, TOptions{});
  EXPECT_EQ(plan.ModuleCount, 0);
  EXPECT_EQ(drawing.steps, std::vector<std::string>{"ResetRunState"});
  // Starting with defaults does not create the ini file.
  EXPECT_FALSE(std::filesystem::exists(ini.Path()));
}

TEST_F(LifecycleTest, StartLoadsEverythingThenDraws) {
  WriteOptions("5");
  EXPECT_EQ(Start(), "no error");
  EXPECT_EQ(place, std::make_pair(64, 180));
  // The stored text is 5, so a value other than 1 also turns the option on.
  EXPECT_TRUE(options.communication);
  EXPECT_EQ(options.file_Script, dir.Path("scripts.txt"));
  EXPECT_EQ(plan.ModuleCount, 1);
  EXPECT_EQ(plan.ObjectCount, 1);
  EXPECT_EQ(plan.FunctionCount, 1);
  EXPECT_EQ(plan.TimeScriptCount, 1);
  EXPECT_EQ(drawing.steps, (std::vector<std::string>{"ResetRunState", "RedrawPlan"}));
}

TEST_F(LifecycleTest, LoadAllStopsAtTheFirstFailure) {
  WriteOptions("0");
  dir.Write("functions.txt", "oops\r\n");
  EXPECT_EQ(Start(), "Invalid numeric input");
  // The files load in the order modules, objects, functions, scripts. With the function file
  // broken, the object is already in and the scripts have not been reached.
  EXPECT_EQ(plan.ObjectCount, 1);
  EXPECT_EQ(plan.ActionScriptCount, 0);
  EXPECT_EQ(drawing.steps, std::vector<std::string>{"ResetRunState"});
}

// A reload over a file broken at a middle line: that file's tables stay exactly as they were (no
// new records beside old ones), the files before it are read again, and the error says where.
TEST_F(LifecycleTest, AReloadKeepsTheTablesOfABrokenFileAndSaysWhere) {
  WriteOptions("0");
  const std::pair<std::string, std::string> good[] = {
      {"modules.txt", "3\r\n1~M1~1~1~\r\n2~M2~2~2~\r\n3~M3~3~3~\r\n"},
      {"objects.txt", "3\r\n1~1~O1~1~1~\r\n2~1~O2~2~2~\r\n3~1~O3~3~3~\r\n"},
      {"functions.txt", "3\r\n1~1~1~OLD1~\r\n2~1~1~OLD2~\r\n3~1~1~OLD3~\r\n"},
      {"scripts.txt", "3\r\nold#1~\r\nold#2~\r\nold#3~\r\n2\r\nold#t1~\r\nold#t2~\r\n"},
  };
  for (const auto& [file, bytes] : good) dir.Write(file, bytes);
  ASSERT_EQ(Start(), "no error");
  const Plan old = plan;

  const struct {
    std::string file;
    std::string bytes;
    std::string where;
    // How many files were read whole before the failure: a broken object file gives 1, because
    // only the modules precede it, and a full reload gives 4.
    int filesLoaded;
  } cases[] = {
      {"modules.txt", "3\r\n1~NEW1~1~1~\r\n2~NEW2~x~2~\r\n3~NEW3~3~3~\r\n",
       " line 3: 'x' is not a valid integer value", 0},
      {"objects.txt", "3\r\n1~1~NEW1~1~1~\r\n2~1~NEW2~2~y~\r\n3~1~NEW3~3~3~\r\n",
       " line 3: 'y' is not a valid integer value", 1},
      {"functions.txt", "3\r\n1~1~1~NEW1~\r\n2~1~z~NEW2~\r\n3~1~1~NEW3~\r\n",
       " line 3: 'z' is not a valid integer value", 2},
      // one action script too many announced: the time count is read as the last of them
      {"scripts.txt", "4\r\nnew#1~\r\nnew#2~\r\nnew#3~\r\n2\r\nnew#t1~\r\nnew#t2~\r\n",
       " line 6: Invalid numeric input", 3},
      {"scripts.txt", "3\r\nnew#1~\r\nnew#2~\r\nnew#3~\r\n2x\r\nnew#t1~\r\nnew#t2~\r\n",
       " line 5: Invalid numeric input", 3},
      {"scripts.txt", "3\r\nnew#1~\r\nnew#2~\r\nnew#3~\r\n300\r\n",
       " line 5: 300 records announced, at most 256 allowed", 3},
      {"functions.txt", "", "", 4},  // read whole: no error
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file + ": " + c.bytes);
    dir.Write(c.file, c.bytes);
    drawing.steps.clear();
    // Starts at a value no case expects, so a 0 proves that Reload set it. It is an output
    // argument because a return value would be lost when Reload throws.
    int filesLoaded = -1;
    std::string error;
    try {
      lifecycle.Reload(filesLoaded);
    } catch (const Error& e) {
      error = e.what();
    }
    if (c.where.empty()) {
      EXPECT_EQ(error, "");
      EXPECT_EQ(plan.FunctionCount, 0);
    } else {
      EXPECT_EQ(error, "'" + dir.Path(c.file) + "'" + c.where);
      // The files before the broken one are read again, but they hold the same good bytes as at
      // the start, so every table must equal the old copy.
      EXPECT_EQ(plan.ModuleCount, old.ModuleCount);
      EXPECT_EQ(plan.Modules, old.Modules);
      EXPECT_EQ(plan.ObjectCount, old.ObjectCount);
      EXPECT_EQ(plan.Objects, old.Objects);
      EXPECT_EQ(plan.FunctionCount, old.FunctionCount);
      EXPECT_EQ(plan.Functions, old.Functions);
      EXPECT_EQ(plan.ActionScriptCount, old.ActionScriptCount);
      EXPECT_EQ(plan.ActionScripts, old.ActionScripts);
      EXPECT_EQ(plan.TimeScriptCount, old.TimeScriptCount);
      EXPECT_EQ(plan.TimeScripts, old.TimeScripts);
    }
    EXPECT_EQ(filesLoaded, c.filesLoaded);
    // Drawn anew whenever a table was replaced.
    EXPECT_EQ(drawing.steps, std::vector<std::string>(c.filesLoaded > 0 ? 1 : 0, "RedrawPlan"));
    // Puts the good files back; otherwise the broken file of this round could stop the next reload
    // too early.
    for (const auto& [file, bytes] : good) dir.Write(file, bytes);
  }
}

TEST_F(LifecycleTest, ApplyOptionsRereadsOnlyChangedPlanFiles) {
  WriteOptions("0");
  ASSERT_EQ(Start(), "no error");
  // Changed in memory only: if ApplyOptions read the module file again, this name would be lost.
  plan.Modules[1].Name = "edited, not saved";
  // Two records against one in the first file, so the count tells which file was read.
  dir.Write("Objects.txt", "2\r\n1~1~A~1~1~\r\n2~1~B~2~2~\r\n");
  // Announces no records, so a FunctionCount that stays at 1 shows that this file was stored as an
  // option but not loaded.
  dir.Write("functions2.txt", "0\r\n");
  drawing.steps.clear();

  TOptions changed = options;
  changed.file_Object_ = dir.Path("Objects.txt");  // a change of case is a change
  changed.file_Function_ = dir.Path("functions2.txt");
  changed.communication = true;
  lifecycle.ApplyOptions(changed);

  EXPECT_EQ(options, changed);
  EXPECT_EQ(plan.Modules[1].Name, "edited, not saved");
  EXPECT_EQ(plan.ObjectCount, 2);
  EXPECT_EQ(plan.FunctionCount, 1);  // takes effect at the next start
  EXPECT_EQ(drawing.steps,
            (std::vector<std::string>{"LoadPlanImage", "DrawLinks", "DrawObjects", "DrawModules"}));
  EXPECT_EQ(ini.ReadString("Options", "file_Function_", ""), dir.Path("functions2.txt"));
  EXPECT_EQ(ini.ReadString("Options", "communication", ""), "1");

  // The second call changes no path and turns communication off: the image, objects and modules
  // are still drawn, but DrawLinks drops out.
  drawing.steps.clear();
  changed.communication = false;
  lifecycle.ApplyOptions(changed);
  EXPECT_EQ(drawing.steps,
            (std::vector<std::string>{"LoadPlanImage", "DrawObjects", "DrawModules"}));
  EXPECT_EQ(ini.ReadString("Options", "communication", ""), "0");
}

// A directory under the ini file's name makes the write fail. Storing comes before the options are
// taken over, so memory and file do not drift apart.
TEST_F(LifecycleTest, ApplyOptionsThatCannotBeStoredChangesNothing) {
  ::mkdir(ini.Path().c_str(), 0700);
  TOptions changed;
  // This file exists and would load one module, so the count of 0 below proves that loading was
  // not reached.
  changed.file_Module = dir.Path("modules.txt");
  EXPECT_THROW(lifecycle.ApplyOptions(changed), Error);
  EXPECT_EQ(options, TOptions{});
  EXPECT_EQ(plan.ModuleCount, 0);
  EXPECT_TRUE(drawing.steps.empty());
}

// Here storing works and loading fails afterwards: the new path stays in both memory and the ini
// file, and the drawing steps are not reached.
TEST_F(LifecycleTest, AFailedReloadKeepsTheNewOptionsAndSkipsDrawing) {
  TOptions changed;
  changed.file_Module = dir.Path("missing.txt");
  EXPECT_THROW(lifecycle.ApplyOptions(changed), Error);
  EXPECT_EQ(options, changed);
  EXPECT_EQ(ini.ReadString("Options", "file_Module", ""), dir.Path("missing.txt"));
  EXPECT_TRUE(drawing.steps.empty());
}

// Options naming a file that fails to load leave the old table in memory; saving it must not
// write those records over the file that did not load.
TEST_F(LifecycleTest, AFileThatFailedToLoadIsNotSavedOverUntilItLoads) {
  WriteOptions("0");
  ASSERT_EQ(Start(), "no error");
  const std::string badModules = "1\r\n7~New~x~1~\r\n";
  const std::string badObjects = "1\r\n7~1~New~1~y~\r\n";
  dir.Write("new-modules.txt", badModules);
  dir.Write("new-objects.txt", badObjects);
  // Reads the paths from options at each call, so it saves to the files named by the latest
  // ApplyOptions.
  const auto save = [this] {
    try {
      SavePlan(plan, options.file_Module, options.file_Object_);
    } catch (const Error& error) {
      return std::string(error.what());
    }
    return std::string("saved");
  };

  // The object path is broken first and stays broken while the module path follows. In the second
  // round both files have failed, and the message names the module file.
  for (const bool modules : {false, true}) {
    TOptions changed = options;
    (modules ? changed.file_Module : changed.file_Object_) =
        dir.Path(modules ? "new-modules.txt" : "new-objects.txt");
    EXPECT_THROW(lifecycle.ApplyOptions(changed), Error);
    EXPECT_EQ(save(), "'" + dir.Path(modules ? "new-modules.txt" : "new-objects.txt") +
                          "' did not load: the plan is not saved over it");
  }
  EXPECT_EQ(dir.Read("new-modules.txt"), badModules);
  EXPECT_EQ(dir.Read("new-objects.txt"), badObjects);
  EXPECT_EQ(dir.Read("modules.txt"), "1\r\n1~Hall~10~20~\r\n");

  // Once each file loads, saving works again.
  dir.Write("new-modules.txt", "1\r\n7~New~1~1~\r\n");
  // A successful load lifts the refusal for its own file only.
  LoadModules(plan, options.file_Module);
  EXPECT_NE(save(), "saved");  // the object file still did not load
  dir.Write("new-objects.txt", "1\r\n7~1~New~1~1~\r\n");
  LoadObjects(plan, options.file_Object_);
  EXPECT_EQ(save(), "saved");

  // A file that does not exist yet loses nothing: the tables may be saved under its name.
  TOptions fresh = options;
  fresh.file_Module = dir.Path("fresh-modules.txt");
  EXPECT_THROW(lifecycle.ApplyOptions(fresh), Error);
  EXPECT_EQ(save(), "saved");
  // The failed load kept the table in memory, so the new file receives the module last read from
  // new-modules.txt.
  EXPECT_EQ(dir.Read("fresh-modules.txt"), "1\r\n7~New~1~1~\r\n");
}

TEST_F(LifecycleTest, CloseStoresThePlaceThenClosesThePort) {
  // Notes, at the moment the port is closed, whether the ini file already exists; that is what
  // proves the order.
  std::vector<std::string> order;
  lifecycle.Close({-8, -8, 1936, 1056}, [&] {
    order.push_back(std::filesystem::exists(ini.Path()) ? "written" : "not written");
  });
  EXPECT_EQ(order, std::vector<std::string>{"written"});
  // The arguments are left, top, width and height, while the file lists the height before the
  // width. Negative positions are stored as they are.
  EXPECT_EQ(dir.Read("Ini.ini"), "[Position]\r\nX=-8\r\nY=-8\r\nHeight=1056\r\nWidth=1936\r\n");
}

// A directory in place of the ini file makes the write fail. The port is still closed, and the
// error still reaches the caller.
TEST_F(LifecycleTest, ClosingClosesThePortEvenWhenTheFileCannotBeWritten) {
  ::mkdir(ini.Path().c_str(), 0700);
  bool portClosed = false;
  EXPECT_THROW(lifecycle.Close({1, 2, 3, 4}, [&] { portClosed = true; }), Error);
  EXPECT_TRUE(portClosed);
}

}  // namespace
}  // namespace kvortel
