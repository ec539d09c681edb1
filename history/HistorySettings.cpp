/*
 * Works out from the configuration and the journal override where the history file lies and how
 * many days its rows are kept.
 */
#include "history/HistorySettings.h"

#include <filesystem>

#include "core/Error.h"

namespace kvortel {
namespace {

constexpr const char* kSection = "History";
// Tells a missing File key from one set empty: the first leads to the default place, the second
// turns the history off.
constexpr const char* kUnset = "\x01";  // no value the operator can type

std::filesystem::path Absolute(const std::filesystem::path& path) {
  // With an error code given, absolute() reports failure by an empty path, and the path is then
  // used as it came.
  std::error_code ignored;
  const std::filesystem::path absolute = std::filesystem::absolute(path, ignored);
  return absolute.empty() ? path : absolute;
}

}  // namespace

std::string HistoryFile(const IniFile& ini, const std::string& journalOverride) {
  const std::filesystem::path iniFolder = Absolute(ini.Path()).parent_path();
  const std::string file = ini.ReadString(kSection, "File", kUnset);
  if (file.empty()) return {};
  // An absolute File replaces the folder when joined; a relative one such as "../h.db" under
  // /etc/k becomes /etc/h.db.
  if (file != kUnset) return (iniFolder / file).lexically_normal().string();
  // The journal's name is used as stored, from the current folder, as the station opens it.
  const std::string journal =
      journalOverride.empty() ? ini.ReadString("Log", "File", "") : journalOverride;
  const std::filesystem::path folder =
      journal.empty() ? iniFolder : Absolute(journal).parent_path();
  return (folder / "history.sqlite").lexically_normal().string();
}

HistorySettings ReadHistorySettings(const IniFile& ini, const std::string& journalOverride) {
  HistorySettings settings;
  settings.file = HistoryFile(ini, journalOverride);
  std::string days = ini.ReadString(kSection, "Days", "");
  if (days.empty()) days = "90";
  // Six digits at most keep stoi within int. "-5", "1.5" and "1234567" all become 0 and are
  // refused below, just as "0" is.
  const bool digits = !days.empty() && days.size() <= 6 &&
                      days.find_first_not_of("0123456789") == std::string::npos;
  settings.days = digits ? std::stoi(days) : 0;
  if (settings.days < 1) {
    std::string text = "History: Days '";
    text += days;
    text += "' is not a number of days from 1";
    throw Error(text);
  }
  return settings;
}

}  // namespace kvortel
