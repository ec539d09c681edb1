#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace kvortel {

struct HistoryImportOptions {
  std::string journalPath;
  std::string iniPath;
  std::string historyFile;
  std::FILE* warnings = stderr;  // the journal's warnings, as --replay gives them
};

struct HistoryImportResult {
  std::int64_t written = 0;   // changes, events and minutes handed to the file
  std::int64_t leftOut = 0;   // at or after the live history's start
  std::int64_t replaced = 0;  // rows of an earlier import of the same time removed first
};

// Fills the history of the time before the program kept one: the journal is replayed through the
// installation's scripts and what they did is written as imported rows. Only the time before the
// first live row is filled. Importing the same journal again replaces what the earlier import of
// its time wrote, so that nothing is counted twice. Raises kvortel::Error (a journal or
// installation that cannot be read) and SqliteError (the history file).
HistoryImportResult ImportJournalHistory(const HistoryImportOptions& options);

}  // namespace kvortel
