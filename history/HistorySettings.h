#pragma once

#include <string>

#include "core/IniFile.h"

namespace kvortel {

// The [History] section: where the history file is and how long rows are kept.
struct HistorySettings {
  std::string file;  // empty: no history
  int days = 90;

  bool Enabled() const { return !file.empty(); }
};

// The history file of an installation: [History] File, relative to the configuration file's
// folder; by default history.sqlite beside the journal the station uses (`journalOverride`, as
// --log gives it, or else [Log] File), or in the configuration's folder without a journal. Empty
// when File is set empty (history off).
std::string HistoryFile(const IniFile& ini, const std::string& journalOverride);

// Raises "History: Days '<value>' is not a number of days from 1" for a bad Days.
HistorySettings ReadHistorySettings(const IniFile& ini, const std::string& journalOverride);

}  // namespace kvortel
