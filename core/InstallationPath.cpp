/*
 * Turns file names kept in an installation's data into names that exist on disk. The whole path is
 * tried first; failing that it is walked part by part, each match becoming the folder in which the
 * next part is sought. One part without a match ends the walk. Data file names get a simpler test
 * of two spellings, with no folder search.
 */
#include "core/InstallationPath.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <vector>

#include "core/Cp1251.h"

namespace kvortel {
namespace {

namespace fs = std::filesystem;

// Names are compared in CP1251, ignoring case.
std::string FoldedCp1251(std::string_view cp1251) {
  std::string folded(cp1251);
  for (char& c : folded) c = static_cast<char>(Cp1251ToLower(static_cast<unsigned char>(c)));
  return folded;
}

bool Exists(const fs::path& path) {
  // With an error code, a path that cannot be examined counts as absent instead of raising.
  std::error_code error;
  return fs::exists(path, error);
}

std::optional<fs::path> MatchPart(const fs::path& folder, const std::string& part) {
  if (part.empty() || part == "." || part == "..") return folder / part;
  if (Exists(folder / part)) return folder / part;
  const std::string utf8 = Cp1251ToUtf8(part);
  // A plain ASCII name is the same in both encodings, so a second lookup would tell nothing new.
  if (utf8 != part && Exists(folder / utf8)) return folder / utf8;

  const std::string wanted = FoldedCp1251(part);
  std::optional<fs::path> found;
  std::error_code error;
  // An empty folder is the start of a relative path and is listed as "."; the result is still
  // built on the empty folder, so it gains no "./". A folder that cannot be opened yields no
  // entries.
  for (const auto& entry : fs::directory_iterator(folder.empty() ? "." : folder, error)) {
    // A disk name that CP1251 cannot hold never matches.
    const auto name = TryUtf8ToCp1251(entry.path().filename().string());
    if (!name || FoldedCp1251(*name) != wanted) continue;
    if (found) return std::nullopt;  // two candidates: none is the one
    found = folder / entry.path().filename();
  }
  return found;
}

}  // namespace

std::string ResolveInstallationPath(std::string_view name) {
  std::string slashed(name);
  std::replace(slashed.begin(), slashed.end(), '\\', '/');
  if (Exists(slashed)) return slashed;

  std::vector<std::string> parts;
  // A missing separator makes the end the string's size, so the last part is taken too and the
  // next start, size + 1, ends the loop.
  for (std::size_t start = 0; start <= slashed.size();) {
    const auto end = std::min(slashed.find('/', start), slashed.size());
    parts.push_back(slashed.substr(start, end - start));
    start = end + 1;
  }
  fs::path path = slashed.starts_with('/') ? fs::path("/") : fs::path();
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (parts[i].empty()) continue;
    const auto matched = MatchPart(path, parts[i]);
    if (!matched) return slashed;
    path = *matched;
  }
  return path.string();
}

std::string ResolveDataFileName(std::string_view name) {
  std::string asStored(name);
  if (asStored.empty() || Exists(asStored)) return asStored;
  const std::string utf8 = Cp1251ToUtf8(asStored);
  return utf8 != asStored && Exists(utf8) ? utf8 : asStored;
}

}  // namespace kvortel
