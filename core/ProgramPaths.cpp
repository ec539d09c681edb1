/*
 * Places the settings file beside the executable, or in the current directory when the /proc link
 * cannot be read.
 */
#include "core/ProgramPaths.h"

#include <filesystem>

namespace kvortel {

std::string DefaultIniPath() {
  std::error_code error;
  const auto program = std::filesystem::read_symlink("/proc/self/exe", error);
  const auto folder = error ? std::filesystem::current_path() : program.parent_path();
  return (folder / "Ini.ini").string();
}

}  // namespace kvortel
