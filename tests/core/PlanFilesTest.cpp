/*
 * Checks how module and object files are loaded into a plan and saved from it, using files in a
 * temporary directory. A load either replaces its table or leaves it as it was, and a failure in
 * the file's content carries a reason and a line number. A save writes the format that loading
 * reads, modules before objects, and a failed one must leave the earlier files untouched.
 */
#include "core/PlanFiles.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>

#include <memory>
#include <string>

#include "core/Error.h"
#include "core/RecordFields.h"
#include "support/DataFileFixture.h"

namespace kvortel {
namespace {

class PlanFilesTest : public testing::DataFileFixture {
 protected:
  // A plan that already holds two modules and one object, as after an earlier load.
  PlanFilesTest() {
    plan.ModuleCount = 2;
    // Each old record has a different flag set, so a load that did not clear the flags would show.
    plan.Modules[1] = {"Old1", 1, 10, 10, "", true, false, false};
    plan.Modules[2] = {"Old2", 2, 20, 20, "x.bmp", false, true, false};
    plan.ObjectCount = 1;
    plan.Objects[1] = {"OldObj", 1, 9, 30, 30, "", false, false, true};
  }
};

TEST_F(PlanFilesTest, LoadsAWindowsModuleFile) {
  // "Холл" and "Кухня" in CP1251, CR LF line ends, Ctrl-Z and garbage after the end.
  LoadModules(plan, dir.Write("m.txt",
                              "2\r\n1~\xD5\xEE\xEB\xEB~120~85~\r\n"
                              "2~\xCA\xF3\xF5\xED\xFF~400~300~kitchen.bmp\r\n\x1A"
                              "junk"));
  ASSERT_EQ(plan.ModuleCount, 2);
  EXPECT_EQ(plan.Modules[1], (TModule{"\xD5\xEE\xEB\xEB", 1, 120, 85, "", false, false, false}));
  EXPECT_EQ(plan.Modules[2], (TModule{"\xCA\xF3\xF5\xED\xFF", 2, 400, 300, "kitchen.bmp"}));
}

TEST_F(PlanFilesTest, LoadsAnObjectFileWithItsOwnNumberFirst) {
  LoadObjects(plan, dir.Write("o.txt", "2\n1~1~Lamp~150~90~lamp.bmp\n2~2~Boiler~420~330~\n"));
  ASSERT_EQ(plan.ObjectCount, 2);
  // The structure holds the module before the object's own code, while the file has the code
  // first. Both are equal here; the saved record "9~1~OldObj" further down tells them apart.
  EXPECT_EQ(plan.Objects[1], (TObject_{"Lamp", 1, 1, 150, 90, "lamp.bmp"}));
  EXPECT_EQ(plan.Objects[2], (TObject_{"Boiler", 2, 2, 420, 330, ""}));
}

TEST_F(PlanFilesTest, ReadsFieldsByTheSeparatorRules) {
  const std::string longName(300, 'N');
  LoadModules(plan, dir.Write("m.txt",
                              "\r\n  \r\n3 modules follow\r\n"  // count after blank lines
                              "300~A~70000~-5~pic~a.bmp\r\n"    // low bits; "~" in the icon
                              "0x10~" +
                                  longName +
                                  "~$10~ 7~\r\n"           // hex; a name past 254
                                  "1~~0~0~\r\n"            // empty name and icon
                                  "4~ignored~1~1~\r\n"));  // beyond the count
  ASSERT_EQ(plan.ModuleCount, 3);
  // Numbers are cut to the width of their field: 300 - 256 = 44, 70000 - 65536 = 4464, and -5
  // becomes 65536 - 5 = 65531. The icon is the rest of the line, so it may contain the separator.
  EXPECT_EQ(plan.Modules[1], (TModule{"A", 44, 4464, 65531, "pic~a.bmp"}));
  EXPECT_EQ(plan.Modules[2], (TModule{longName, 16, 16, 7, ""}));
  EXPECT_EQ(plan.Modules[3], (TModule{"", 1, 0, 0, ""}));
}

TEST_F(PlanFilesTest, ClearsTheFlagsAndKeepsEntriesAboveTheCount) {
  LoadModules(plan, dir.Write("m.txt", "1\n5~New~1~2~\n"));
  EXPECT_EQ(plan.ModuleCount, 1);
  EXPECT_EQ(plan.Modules[1], (TModule{"New", 5, 1, 2, ""}));
  // Loading does not wipe slots past the new count, so only the count tells which records are
  // valid.
  EXPECT_EQ(plan.Modules[2].Name, "Old2");
}

TEST_F(PlanFilesTest, EmptyFilesHoldNoRecords) {
  // The last literal is split because "\x1A3" would be read as one longer hexadecimal escape.
  // Ctrl-Z ends the file, so the 3 after it is not taken as a count.
  for (const char* bytes : {"", "   \r\n\r\n",
                            "\x1A"
                            "3\r\n"}) {
    LoadModules(plan, dir.Write("m.txt", bytes));
    EXPECT_EQ(plan.ModuleCount, 0) << bytes;
  }
}

TEST_F(PlanFilesTest, AFailedLoadKeepsTheTableWholeAndSaysWhere) {
  const struct {
    std::string bytes;
    std::string error;
    std::size_t line;
  } cases[] = {
      {"abc\r\n", "Invalid numeric input", 1},
      {"\r\n \r\n2x\r\n1~A~1~1~\r\n", "Invalid numeric input", 3},
      {"1\r\n1~Hall\r\n", "'' is not a valid integer value", 2},
      {"2\r\n1~A~1~1~\r\n3~B~1 0~1~\r\n", "'1 0' is not a valid integer value", 3},
      {"2\n1~A~1~1~\n3~B~1~x~", "'x' is not a valid integer value", 3},         // no line end
      {"3\r\n1~A~1~1~\r\n2~B~2~2~\r\n", "'' is not a valid integer value", 4},  // missing
      {"x~A~1~1~", "Invalid numeric input", 1},
      {"\r\n33\r\n", "'" + dir.Path("data.txt") + "': 33 records announced, at most 32 allowed", 2},
      {"-1", "'" + dir.Path("data.txt") + "': -1 records announced, at most 32 allowed", 1},
  };
  const Plan before = plan;
  for (const auto& c : cases) {
    try {
      LoadModules(plan, dir.Write("data.txt", c.bytes));
      ADD_FAILURE() << c.bytes;
    } catch (const DataFileError& error) {
      EXPECT_EQ(error.what(), c.error) << c.bytes;
      EXPECT_EQ(error.Line(), c.line) << c.bytes;
    }
    EXPECT_EQ(plan.ModuleCount, before.ModuleCount) << c.bytes;
    EXPECT_EQ(plan.Modules, before.Modules) << c.bytes;
  }
}

// An empty name is reported like a missing file, and a directory as denied access. The object
// count stays at 1, so the old table outlives the failure.
TEST_F(PlanFilesTest, FilesThatCannotBeOpenedGiveThePlatformText) {
  ::mkdir(dir.Path("folder").c_str(), 0700);
  const struct {
    std::string name;
    std::string error;
  } cases[] = {{dir.Path("missing.txt"), "File not found"},
               {"", "File not found"},
               {dir.Path("nofolder/m.txt"), "File not found"},
               {dir.Path("folder"), "File access denied"}};
  for (const auto& c : cases) {
    try {
      LoadObjects(plan, c.name);
      ADD_FAILURE() << c.name;
    } catch (const Error& error) {
      EXPECT_EQ(std::string(error.what()), c.error) << c.name;
    }
    EXPECT_EQ(plan.ObjectCount, 1);
  }
}

TEST_F(PlanFilesTest, SavesInTheFileFormat) {
  // Stored as 65531 in the unsigned field and written that way; loading it gives the same value
  // back.
  plan.Modules[2].X = static_cast<std::uint16_t>(-5);
  SavePlan(plan, dir.Path("m.txt"), dir.Path("o.txt"));
  EXPECT_EQ(dir.Read("m.txt"), "2\r\n1~Old1~10~10~\r\n2~Old2~65531~20~x.bmp\r\n");
  EXPECT_EQ(dir.Read("o.txt"), "1\r\n9~1~OldObj~30~30~\r\n");
}

TEST_F(PlanFilesTest, FullTablesSurviveARoundTrip) {
  plan.ObjectCount = 256;
  plan.ModuleCount = 32;
  for (std::size_t i = 1; i <= 256; ++i) {
    // The values run to the edges of their fields: at i = 256 the code wraps to 0 and X is 64000,
    // which still fits 16 bits. Even records get an icon with a separator inside.
    plan.Objects[i] = {"\xCE\xE1\xFA\xE5\xEA\xF2 " + std::to_string(i),
                       static_cast<std::uint8_t>(i % 33),
                       static_cast<std::uint8_t>(i),
                       static_cast<std::uint16_t>(i * 250),
                       static_cast<std::uint16_t>(65535 - i),
                       i % 2 ? "" : "a~b.bmp"};
  }
  for (std::size_t i = 1; i <= 32; ++i)
    plan.Modules[i] = {"M", static_cast<std::uint8_t>(i), 1, 2, ""};
  SavePlan(plan, dir.Path("m.txt"), dir.Path("o.txt"));

  auto loadedOwner = std::make_unique<Plan>();
  Plan& loaded = *loadedOwner;
  LoadModules(loaded, dir.Path("m.txt"));
  LoadObjects(loaded, dir.Path("o.txt"));
  ASSERT_EQ(loaded.ModuleCount, 32);
  ASSERT_EQ(loaded.ObjectCount, 256);
  for (std::size_t i = 1; i <= 256; ++i) {
    TObject_ expected = plan.Objects[i];
    expected.On = expected.Error = expected.Warning = false;  // flags are not stored
    ASSERT_EQ(loaded.Objects[i], expected) << i;
  }
  // The loop above replaced all 32 modules with records whose flags are clear, so whole tables can
  // be compared.
  EXPECT_EQ(loaded.Modules, plan.Modules);
}

// A file size limit makes the write fail part-way, as a full disk would, even for root.
TEST_F(PlanFilesTest, AFailedSaveLeavesThePreviousFiles) {
  dir.Write("m.txt", "old modules");
  dir.Write("o.txt", "old objects");
  // Makes the module file far longer than the limit of 100 bytes set below.
  plan.Modules[1].Name = std::string(4096, 'n');
  rlimit saved{};
  ::getrlimit(RLIMIT_FSIZE, &saved);
  // Going past the limit raises SIGXFSZ, which ends the process by default. Once it is ignored,
  // the write returns an error that the code can report.
  const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = saved;
  // Only the soft limit is lowered, so the process may raise it again without special rights.
  small.rlim_cur = 100;
  ::setrlimit(RLIMIT_FSIZE, &small);
  std::string error = "no error";
  try {
    SavePlan(plan, dir.Path("m.txt"), dir.Path("o.txt"));
  } catch (const Error& e) {
    error = e.what();
  }
  ::setrlimit(RLIMIT_FSIZE, &saved);
  // The limit and the handler belong to the whole process, so both are restored before the checks
  // and before other tests run.
  std::signal(SIGXFSZ, previousHandler);
  EXPECT_EQ(error, "Disk full");
  EXPECT_EQ(dir.Read("m.txt"), "old modules");
  EXPECT_EQ(dir.Read("o.txt"), "old objects");
  // Just the two old files: a partly written temporary file would be a third entry.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Root()), {}), 2);
}

TEST_F(PlanFilesTest, AFailedModuleSaveLeavesTheObjectFileAlone) {
  dir.Write("o.txt", "old objects");
  // The modules are saved first, so their failure stops the save before the object file is
  // touched.
  EXPECT_THROW(SavePlan(plan, dir.Path("nofolder/m.txt"), dir.Path("o.txt")), Error);
  EXPECT_EQ(dir.Read("o.txt"), "old objects");
}

TEST_F(PlanFilesTest, SaveKeepsPermissionsAndWritesThroughLinks) {
  dir.Write("real.txt", "old");
  ::chmod(dir.Path("real.txt").c_str(), 0640);
  std::filesystem::create_symlink(dir.Path("real.txt"), dir.Path("m.txt"));
  SavePlan(plan, dir.Path("m.txt"), dir.Path("o.txt"));
  // The link must stay a link and its target receive the new bytes; replacing the name m.txt
  // itself would leave real.txt old.
  EXPECT_TRUE(std::filesystem::is_symlink(dir.Path("m.txt")));
  EXPECT_EQ(dir.Read("real.txt").substr(0, 3), "2\r\n");
  struct stat info {};
  ::stat(dir.Path("real.txt").c_str(), &info);
  EXPECT_EQ(info.st_mode & 0777, 0640U);
  // The three entries are real.txt, the link m.txt and o.txt.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Root()), {}), 3);  // no leftovers
}

}  // namespace
}  // namespace kvortel
