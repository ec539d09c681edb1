#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>

#include "core/IniFile.h"
#include "core/Plan.h"
#include "core/PlanFiles.h"
#include "support/SharedCounter.h"

namespace kvortel {
namespace {

// A folder for the test's files, in memory where the system has one (/dev/shm). A kill tests what
// the process leaves behind, not what the disk keeps, and there the flushes of each save cost
// nothing, so that hundreds of kills take seconds rather than minutes.
class ScratchFolder {
 public:
  ScratchFolder() {
    const bool inMemory = ::access("/dev/shm", W_OK | X_OK) == 0;
    const std::filesystem::path base =
        inMemory ? std::filesystem::path("/dev/shm") : std::filesystem::temp_directory_path();
    std::string pattern = (base / "kvortel-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    root_ = pattern;
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  ~ScratchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }

  const std::filesystem::path& Root() const { return root_; }
  std::string Path(const char* name) const { return (root_ / name).string(); }
  std::string Read(const char* name) const {
    std::ifstream file(Path(name), std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  }

 private:
  std::filesystem::path root_;
};

// The plan files and Ini.ini saved by a process that is killed at random moments: every file
// is always its whole old or whole new contents, and the next save leaves no temporary file.
class KilledSaveTest : public ::testing::Test {
 protected:
  // What one save writes: a few kilobytes in each file, so that a kill can land inside a write.
  struct Version {
    std::unique_ptr<Plan> plan = std::make_unique<Plan>();
    std::string iniValue;
    std::string files[3];  // the modules, objects and Ini.ini as this version saves them
  };

  static constexpr int kModules = 0;
  static constexpr int kObjects = 1;
  static constexpr const char* kNames[3] = {"m.txt", "o.txt", "Ini.ini"};

  KilledSaveTest() {
    for (char tag : {'A', 'B'}) {
      Version& v = tag == 'A' ? a : b;
      v.plan->ModuleCount = 32;
      for (std::size_t i = 1; i <= 32; ++i)
        v.plan->Modules[i] = {std::string(40, tag), static_cast<std::uint8_t>(i), 1, 2, ""};
      v.plan->ObjectCount = 64;
      for (std::size_t i = 1; i <= 64; ++i)
        v.plan->Objects[i] = {std::string(40, tag), 1, static_cast<std::uint8_t>(i), 3, 4, ""};
      v.iniValue = std::string(2000, tag);
      Save(v);
      for (int f = 0; f < 3; ++f) v.files[f] = dir.Read(kNames[f]);
    }
  }

  void Save(const Version& v) const {
    SavePlan(*v.plan, dir.Path(kNames[0]), dir.Path(kNames[1]));
    IniFile(dir.Path(kNames[2])).WriteString("Options", "file_BMP", v.iniValue);
  }

  std::size_t EntryCount() const {
    return static_cast<std::size_t>(
        std::distance(std::filesystem::directory_iterator(dir.Root()), {}));
  }

  ScratchFolder dir;
  Version a;
  Version b;
};

TEST_F(KilledSaveTest, EveryFileIsWholeAndTheNextSaveClearsUp) {
  const testing::SharedCounter begun;   // the saves the child has begun
  const testing::SharedCounter tookUs;  // how long the child's saves took, in microseconds
  constexpr int kSavesPerChild = 2;
  const auto startChild = [&](const Version& to) {
    begun->store(0);
    const pid_t child = ::fork();
    if (child != 0) return child;
    try {
      const auto start = std::chrono::steady_clock::now();
      for (int save = 0; save < kSavesPerChild; ++save) {
        begun->fetch_add(1);
        Save(to);
      }
      tookUs->store(static_cast<int>(std::chrono::duration_cast<std::chrono::microseconds>(
                                         std::chrono::steady_clock::now() - start)
                                         .count()));
    } catch (...) {
      ::_exit(2);
    }
    ::_exit(0);
  };
  // Kill moments are spread over the time a child's saves take here, from its first save's
  // start (a forked child's first writes to memory cost more than the same saves in this
  // process): the shortest of a few children that are not killed, so a busy moment does not
  // stretch it.
  int status = 0;
  int childUs = std::numeric_limits<int>::max();
  for (int timed = 0; timed < 3; ++timed) {
    const pid_t child = startChild(a);
    ASSERT_GE(child, 0);
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    childUs = std::min(childUs, tookUs->load());
  }
  std::mt19937 random(20240611);
  std::uniform_int_distribution<int> delayUs(0, childUs);

  int killedInside = 0;  // kills that left a temporary file or files of both versions
  constexpr int kKills = 250;
  for (int kill = 0; kill < kKills; ++kill) {
    const Version& from = kill % 2 ? b : a;
    const Version& to = kill % 2 ? a : b;
    const pid_t child = startChild(to);
    ASSERT_GE(child, 0);
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (begun->load() == 0 && std::chrono::steady_clock::now() < giveUp)
      std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::microseconds(delayUs(random)));
    ::kill(child, SIGKILL);
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) || (WIFEXITED(status) && WEXITSTATUS(status) == 0)) << status;

    std::string on[3];
    bool allFrom = true;
    bool allTo = true;
    for (int f = 0; f < 3; ++f) {
      on[f] = dir.Read(kNames[f]);
      ASSERT_TRUE(on[f] == from.files[f] || on[f] == to.files[f])
          << kNames[f] << " after kill " << kill << " holds " << on[f].size() << " bytes";
      allFrom = allFrom && on[f] == from.files[f];
      allTo = allTo && on[f] == to.files[f];
    }
    // The object file is written only after the module file has been.
    ASSERT_FALSE(on[kObjects] == to.files[kObjects] && on[kModules] == from.files[kModules]);
    if (EntryCount() > 3 || (!allFrom && !allTo)) ++killedInside;

    Save(to);
    ASSERT_EQ(EntryCount(), 3U) << "leftovers after kill " << kill;
    for (int f = 0; f < 3; ++f) ASSERT_EQ(dir.Read(kNames[f]), to.files[f]) << kNames[f];
  }
  std::printf("%d of %d kills left a temporary file or files of both versions\n", killedInside,
              kKills);
}

}  // namespace
}  // namespace kvortel
