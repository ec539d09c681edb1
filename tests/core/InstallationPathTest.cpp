#include "core/InstallationPath.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/TempDir.h"

namespace kvortel {
namespace {

using testing::TempDir;

class InstallationPathTest : public ::testing::Test {
 protected:
  InstallationPathTest() {
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(dir.Root());
    std::filesystem::create_directory("Object");
    dir.Write("Object/lamp.bmp", "");
    dir.Write("Object/Лампа.bmp", "");  // a UTF-8 name, as copied from Windows
    dir.Write("Object/twin.bmp", "");
    dir.Write("Object/TWIN.bmp", "");
  }
  ~InstallationPathTest() override { std::filesystem::current_path(previous_); }

  TempDir dir;
  std::filesystem::path previous_;
};

TEST_F(InstallationPathTest, FindsWindowsNamesOnLinux) {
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

TEST_F(InstallationPathTest, DataFileNamesFallBackToTheirUtf8Form) {
  dir.Write("модули.txt", "");
  EXPECT_EQ(ResolveDataFileName("\xEC\xEE\xE4\xF3\xEB\xE8.txt"), "модули.txt");
  EXPECT_EQ(ResolveDataFileName("модули.txt"), "модули.txt");
  EXPECT_EQ(ResolveDataFileName("Object\\lamp.bmp"), "Object\\lamp.bmp");  // no other guessing
  EXPECT_EQ(ResolveDataFileName(""), "");
}

}  // namespace
}  // namespace kvortel
