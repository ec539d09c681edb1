#include "core/FileIo.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>

#include "core/Error.h"
#include "core/IniFile.h"
#include "core/Plan.h"
#include "core/PlanFiles.h"
#include "support/ChildProcess.h"
#include "support/FileSizeLimit.h"
#include "support/SharedCounter.h"
#include "support/TempDir.h"

namespace kvortel {
namespace {

using testing::TempDir;

std::set<std::string> NamesIn(const std::filesystem::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    names.insert(entry.path().filename().string());
  return names;
}

// A save removes the temporary files that killed saves of the same file left, and nothing else:
// not a look-alike name, not another file's, not one a save in progress still holds locked.
TEST(FileIoTest, ASaveRemovesOnlyTheLeftoversOfItsOwnFile) {
  enum class Kind { kFile, kLocked, kFolder, kLink };
  const struct {
    const char* name;
    Kind kind;
    bool removed;
  } cases[] = {
      {".m.txt.kvortel-save-Ab12Z9", Kind::kFile, true},
      {".m.txt.kvortel-save-000000", Kind::kFile, true},
      {".m.txt.kvortel-save-Ab12Z", Kind::kFile, false},    // too short
      {".m.txt.kvortel-save-Ab12Z9x", Kind::kFile, false},  // too long
      {".m.txt.kvortel-save-Ab_2Z9", Kind::kFile, false},   // not a letter or digit
      {".n.txt.kvortel-save-Ab12Z9", Kind::kFile, false},   // another file's
      {".m.txt.kvortel-save-Ab12Z9.bak", Kind::kFile, false},
      {"m.txt.kvortel-save-Ab12Z9", Kind::kFile, false},
      {"m.txt.Ab12Z9", Kind::kFile, false},
      {".m.txt.kvortel-save-Lock01", Kind::kLocked, false},  // a save in progress
      {".m.txt.kvortel-save-Fold01", Kind::kFolder, false},
      {".m.txt.kvortel-save-Link01", Kind::kLink, false},
  };
  TempDir dir;
  dir.Write("m.txt", "old");
  dir.Write("other", "kept");
  std::set<std::string> kept = {"m.txt", "other"};
  int lockedFd = -1;
  for (const auto& c : cases) {
    switch (c.kind) {
      case Kind::kFile:
        dir.Write(c.name, "partial");
        break;
      case Kind::kLocked:
        dir.Write(c.name, "partial");
        lockedFd = ::open(dir.Path(c.name).c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_EQ(::flock(lockedFd, LOCK_EX), 0);
        break;
      case Kind::kFolder:
        std::filesystem::create_directory(dir.Path(c.name));
        break;
      case Kind::kLink:
        std::filesystem::create_symlink(dir.Path("other"), dir.Path(c.name));
        break;
    }
    if (!c.removed) kept.insert(c.name);
  }

  // Data file names are relative to the current directory.
  const auto previous = std::filesystem::current_path();
  std::filesystem::current_path(dir.Root());
  ReplaceFileBytes("m.txt", "new");
  std::filesystem::current_path(previous);

  EXPECT_EQ(NamesIn(dir.Root()), kept);
  EXPECT_EQ(dir.Read("m.txt"), "new");
  EXPECT_EQ(dir.Read("other"), "kept");

  ::close(lockedFd);  // the save holding it has ended: now it is a leftover
  ReplaceFileBytes(dir.Path("m.txt"), "newer");
  EXPECT_EQ(NamesIn(dir.Root()).count(".m.txt.kvortel-save-Lock01"), 0U);
}

// Another copy of the program saving the same file at the same moment: its temporary file is in
// use, not a leftover, so a save here leaves it alone and the other save completes.
TEST(FileIoTest, ASaveInProgressElsewhereKeepsItsTemporaryFile) {
  TempDir dir;
  const std::string target = dir.Write("m.txt", "old");
  const std::string theirs(256 * 1024, 't');
  const auto temporaries = [&] {
    std::set<std::string> names = NamesIn(dir.Root());
    names.erase("m.txt");
    return names;
  };
  const testing::SharedCounter stop;
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    try {
      while (stop->load() == 0) ReplaceFileBytes(target, theirs);
    } catch (...) {
      ::_exit(1);
    }
    ::_exit(0);
  }

  // Stop the child between creating its temporary file and renaming it.
  std::set<std::string> theirTemporary;
  int status = 0;
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (theirTemporary.empty() && std::chrono::steady_clock::now() < giveUp) {
    if (temporaries().empty()) continue;
    ::kill(child, SIGSTOP);
    ::waitpid(child, &status, WUNTRACED);
    theirTemporary = temporaries();
    if (theirTemporary.empty()) ::kill(child, SIGCONT);
  }
  if (!theirTemporary.empty()) {
    ReplaceFileBytes(target, "ours");
    EXPECT_EQ(temporaries(), theirTemporary);
  }
  stop->store(1);
  ::kill(child, SIGCONT);
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_FALSE(theirTemporary.empty()) << "the other save was never caught in progress";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the other save failed";
  EXPECT_EQ(dir.Read("m.txt"), theirs);
  EXPECT_TRUE(temporaries().empty());
}

// A full disk and a folder that cannot be written: the save fails with a clear error, the files
// keep their old contents and nothing is left beside them.
TEST(FileIoTest, AFailedSaveKeepsTheOldFilesAndLeavesNothing) {
  enum class Condition { kFullDisk, kReadOnlyFolder };
  auto plan = std::make_unique<Plan>();
  plan->ModuleCount = 1;
  plan->Modules[1] = {std::string(4096, 'n'), 1, 1, 1, ""};
  const std::string longValue(4096, 'v');
  const struct {
    const char* what;
    Condition condition;
    std::function<void(const std::filesystem::path&)> save;
    std::string error;  // "<folder>" stands for the data folder
  } cases[] = {
      {"plan, full disk", Condition::kFullDisk,
       [&](const std::filesystem::path& folder) {
         SavePlan(*plan, folder / "m.txt", folder / "o.txt");
       },
       "Disk full"},
      {"plan, read-only folder", Condition::kReadOnlyFolder,
       [&](const std::filesystem::path& folder) {
         SavePlan(*plan, folder / "m.txt", folder / "o.txt");
       },
       "File access denied"},
      {"Ini.ini, full disk", Condition::kFullDisk,
       [&](const std::filesystem::path& folder) {
         IniFile(folder / "Ini.ini").WriteString("Options", "file_BMP", longValue);
       },
       "Unable to write to <folder>/Ini.ini"},
      {"Ini.ini, read-only folder", Condition::kReadOnlyFolder,
       [&](const std::filesystem::path& folder) {
         IniFile(folder / "Ini.ini").WriteString("Options", "file_BMP", longValue);
       },
       "Unable to write to <folder>/Ini.ini"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    const std::filesystem::path folder = dir.Root() / "data";
    std::filesystem::create_directory(folder);
    const std::string old[] = {"old modules", "old objects", "[Options]\r\nfile_BMP=plan.bmp\r\n"};
    const char* names[] = {"m.txt", "o.txt", "Ini.ini"};
    for (int i = 0; i < 3; ++i) dir.Write(std::string("data/") + names[i], old[i]);

    const bool readOnly = c.condition == Condition::kReadOnlyFolder;
    if (readOnly) {
      ::chmod(dir.Root().c_str(), 0711);  // the unprivileged child passes through to the data
      ::chmod(folder.c_str(), 0555);
    }
    const std::string error = testing::RunInChild(
        [&] {
          std::unique_ptr<testing::FileSizeLimit> limit;
          if (!readOnly) limit = std::make_unique<testing::FileSizeLimit>(100);
          try {
            c.save(folder);
          } catch (const Error& e) {
            return std::string(e.what());
          }
          return std::string("saved");
        },
        readOnly);
    std::string expected = c.error;
    if (const auto at = expected.find("<folder>"); at != std::string::npos)
      expected.replace(at, 8, folder.string());
    ::chmod(folder.c_str(), 0755);
    EXPECT_EQ(error, expected) << c.what;
    for (int i = 0; i < 3; ++i)
      EXPECT_EQ(dir.Read(std::string("data/") + names[i]), old[i]) << c.what << ", " << names[i];
    EXPECT_EQ(NamesIn(folder), (std::set<std::string>{"m.txt", "o.txt", "Ini.ini"})) << c.what;
  }
}

}  // namespace
}  // namespace kvortel
