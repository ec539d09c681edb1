#pragma once

#include <cstdint>

#include "history/Sqlite.h"

namespace kvortel {

// The history file's layout. Times are milliseconds since 1970 UTC; names are UTF-8. Every table
// that holds what happened has `imported` (1: filled from an old journal, not seen live).
//
//   schema_version (version)                          one row: the layout the file has
//   records (id, kind 'M'|'O', position, code, name)  a record as it was named at the time
//   changes (time_ms, record, flags, imported)        flags: 1 on, 2 error, 4 warning; read in
//                                                     the order of time, then of writing (rowid)
//   problems (record, flag, start_ms, end_ms, imported)
//                                                     an error (2) or a warning (4) of a record
//                                                     from its start to its end (NULL: lasting)
//   events (time_ms, what, detail, imported)          what: 'start', 'end', 'line lost',
//                                                     'line reopened', 'clock step'; detail: the
//                                                     text told (for a step: "+N s")
//   minutes (minute_ms, frames_in, frames_out, script_errors, imported)
//                                                     the traffic of each minute with any
namespace history_schema {

inline constexpr std::int64_t kVersion = 2;
// PRAGMA application_id of our files ('KvHs'), so that another program's database is refused.
inline constexpr std::int64_t kApplicationId = 0x4B764873;

inline constexpr int kOn = 1;
inline constexpr int kError = 2;
inline constexpr int kWarning = 4;

// A module's or an object's flags as the history keeps them.
template <typename Record>
int FlagsOf(const Record& record) {
  return (record.On ? kOn : 0) | (record.Error ? kError : 0) | (record.Warning ? kWarning : 0);
}

// Opens the layout for writing: an empty file gets it, an older one is brought up to date.
// Raises SqliteError for another program's database (SQLITE_NOTADB), a newer layout than this
// program knows (SQLITE_CANTOPEN; the file is left as it is) and for SQLite's own failures.
void Prepare(SqliteDatabase& db);
// For reading: raises as Prepare does, and also for a file without the layout yet.
void Check(SqliteDatabase& db);

}  // namespace history_schema
}  // namespace kvortel
