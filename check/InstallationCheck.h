#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace kvortel {

// One problem of an installation. `file` is the data file's name as written in Ini.ini (the
// Ini.ini path for its own problems), `line` is 1-based, 0 when no line applies (a missing file).
// Texts are UTF-8.
struct Finding {
  std::string file;
  int line = 0;
  bool error = false;  // false: a warning
  std::string text;

  bool operator==(const Finding&) const = default;
};

// Loads the installation named by the Ini.ini at `iniPath` as the program does at start (no
// window, port or display) and returns every finding, sorted by file and line (stable). Data file
// names are resolved against the current directory, as the program does: the caller changes to
// the folder the program would run in. Unlike the program, a file that fails to load does not
// stop the loading of the files after it.
std::vector<Finding> CheckInstallation(const std::string& iniPath);

// Writes "FILE:LINE: error: TEXT" / "FILE:LINE: warning: TEXT" lines ("FILE: error: TEXT" when
// no line applies), then "N errors, M warnings" or "no findings". Returns 0 without findings,
// 1 otherwise.
int PrintFindings(const std::vector<Finding>& findings, std::FILE* out);

}  // namespace kvortel
