/*
 * Checks how names written in the Windows manner, with backslashes, any letter case and CP1251
 * bytes, are turned into paths of files on a case-sensitive disk with UTF-8 names. The fixture
 * makes a temporary folder the current directory, because the names looked up are relative to it.
 * ResolveInstallationPath is tested with separators, case and encoding together,
 * ResolveDataFileName with encoding alone.
 */
#include "core/InstallationPath.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/Cp1251.h"
#include "support/TempDir.h"

namespace kvortel {
namespace {

using testing::TempDir;

class InstallationPathTest : public ::testing::Test {
 protected:
  InstallationPathTest() {
    // Read before the change below, since the destructor needs the old directory; the relative
    // "Object" then lands inside dir.
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(dir.Root());
    std::filesystem::create_directory("Object");
    dir.Write("Object/lamp.bmp", "");
    dir.Write("Object/Лампа.bmp", "");  // a UTF-8 name, as copied from Windows
    dir.Write("Object/twin.bmp", "");
    dir.Write("Object/TWIN.bmp", "");
  }
  // The body runs before the members are destroyed, so the process has left the folder by the time
  // dir goes.
  ~InstallationPathTest() override { std::filesystem::current_path(previous_); }

  TempDir dir;
  std::filesystem::path previous_;
};

TEST_F(InstallationPathTest, FindsWindowsNamesOnLinux) {
  // A name without a single match still comes back with its separators turned and its own spelling
  // kept: Twin.bmp fits both twin.bmp and TWIN.bmp, so neither is picked.
  const struct {
    const char* name;
    const char* path;
  } cases[] = {
      {"Object\\lamp.bmp", "Object/lamp.bmp"},
      {"object\\LAMP.BMP", "Object/lamp.bmp"},
      {"Object\\\xCB\xC0\xCC\xCF\xC0.bmp", "Object/Лампа.bmp"},  // CP1251, other case
      {"Object\\twin.bmp", "Object/twin.bmp"},                   // exact wins
      {"Object\\Twin.bmp", "Object/Twin.bmp"},                   // two candidates: none
      {"Object\\none.bmp", "Object/none.bmp"},
  };
  for (const auto& c : cases) EXPECT_EQ(ResolveInstallationPath(c.name), c.path) << c.name;
  EXPECT_EQ(ResolveInstallationPath(dir.Path("Object/lamp.bmp")), dir.Path("Object/lamp.bmp"));
}

// Each letter pair in both directions: the name written in one case (CP1251 bytes) finds the
// file on disk named in the other (UTF-8), each pair in a folder of its own.
TEST_F(InstallationPathTest, EveryCp1251LetterMatchesItsOtherCase) {
  const struct {
    const char* capitals;
    const char* smalls;
  } alphabets[] = {
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZ", "abcdefghijklmnopqrstuvwxyz"},
      {"АБВГДЕЁЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯ", "абвгдеёжзийклмнопрстуфхцчшщъыьэюя"},
      {"ЂЃЉЊЌЋЏЎЈҐЄЇІЅ", "ђѓљњќћџўјґєїіѕ"},
  };
  int folder = 0;
  for (const auto& alphabet : alphabets) {
    const std::string capitals = Cp1251(alphabet.capitals);
    const std::string smalls = Cp1251(alphabet.smalls);
    // CP1251 has one byte per letter, so equal sizes let index i pick the same letter from both
    // strings.
    ASSERT_EQ(capitals.size(), smalls.size());
    for (std::size_t i = 0; i < capitals.size(); ++i) {
      const std::string pair[2] = {capitals.substr(i, 1), smalls.substr(i, 1)};
      for (int written = 0; written < 2; ++written) {
        // With written 0 the name holds the capital and the disk the small letter, as in
        // Fold\1\A.bmp for Fold/1/a.bmp. In a shared folder the second direction would leave an
        // exact match for the first name, or two candidates.
        const std::string onDisk =
            "Fold/" + std::to_string(++folder) + "/" + Cp1251ToUtf8(pair[1 - written]) + ".bmp";
        std::filesystem::create_directories(std::filesystem::path(onDisk).parent_path());
        dir.Write(onDisk, "");
        const std::string name = "Fold\\" + std::to_string(folder) + "\\" + pair[written] + ".bmp";
        EXPECT_EQ(ResolveInstallationPath(name), onDisk) << Cp1251ToUtf8(name);
      }
    }
  }
}

TEST_F(InstallationPathTest, DataFileNamesFallBackToTheirUtf8Form) {
  dir.Write("модули.txt", "");
  EXPECT_EQ(ResolveDataFileName("\xEC\xEE\xE4\xF3\xEB\xE8.txt"), "модули.txt");
  EXPECT_EQ(ResolveDataFileName("модули.txt"), "модули.txt");
  // The file exists as Object/lamp.bmp, yet the backslash stays.
  EXPECT_EQ(ResolveDataFileName("Object\\lamp.bmp"), "Object\\lamp.bmp");  // no other guessing
  EXPECT_EQ(ResolveDataFileName(""), "");
}

}  // namespace
}  // namespace kvortel
