/*
 * Creates, upgrades and verifies the tables of a history file. Opening for writing and opening for
 * reading share one check, which refuses a foreign database or a newer layout before anything is
 * written. The writing side then builds or migrates the tables inside one transaction, while the
 * reading side changes nothing and refuses a file that has no layout yet.
 */
#include "history/HistorySchema.h"

#include <string>

namespace kvortel::history_schema {
namespace {

// Must describe the layout of kVersion itself: a new file gets this text, is stamped with kVersion
// and skips the migrations in Prepare. A change here therefore needs a higher kVersion and a
// matching migration step for existing files.
constexpr const char* kLayout = R"sql(
CREATE TABLE schema_version (version INTEGER NOT NULL);
CREATE TABLE records (
  id INTEGER PRIMARY KEY,
  kind TEXT NOT NULL CHECK (kind IN ('M', 'O')),
  position INTEGER NOT NULL,
  code INTEGER NOT NULL,
  name TEXT NOT NULL,
  UNIQUE (kind, position, code, name)
);
CREATE TABLE changes (
  time_ms INTEGER NOT NULL,
  record INTEGER NOT NULL REFERENCES records (id),
  flags INTEGER NOT NULL,
  imported INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX changes_by_record ON changes (record, time_ms);
CREATE INDEX changes_by_time ON changes (time_ms);
CREATE TABLE problems (
  record INTEGER NOT NULL REFERENCES records (id),
  flag INTEGER NOT NULL CHECK (flag IN (2, 4)),
  start_ms INTEGER NOT NULL,
  end_ms INTEGER,
  imported INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX problems_by_start ON problems (start_ms);
CREATE INDEX problems_by_end ON problems (end_ms);
CREATE TABLE events (
  time_ms INTEGER NOT NULL,
  what TEXT NOT NULL,
  detail TEXT NOT NULL DEFAULT '',
  imported INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX events_by_time ON events (time_ms);
CREATE TABLE minutes (
  minute_ms INTEGER PRIMARY KEY,
  frames_in INTEGER NOT NULL DEFAULT 0,
  frames_out INTEGER NOT NULL DEFAULT 0,
  script_errors INTEGER NOT NULL DEFAULT 0,
  imported INTEGER NOT NULL DEFAULT 0
);
)sql";

bool HasLayout(SqliteDatabase& db) {
  return db.QueryInt(
             "SELECT count(*) FROM sqlite_schema WHERE type = 'table' AND name = "
             "'schema_version'") > 0;
}

// The layout's version, after the checks that hold for reading and writing alike.
std::int64_t CheckedVersion(SqliteDatabase& db) {
  const std::int64_t application = db.QueryInt("PRAGMA application_id");
  // SQLite reports application_id 0 for a file that never had one set, so 0 is accepted only while
  // the schema is empty. A database with tables but no id is refused.
  const bool empty = db.QueryInt("SELECT count(*) FROM sqlite_schema") == 0;
  if (application != kApplicationId && !(application == 0 && empty)) {
    throw SqliteError(SQLITE_NOTADB, "History '" + db.File() + "': not a Kvortel history file");
  }
  // 0 means "no layout": Prepare answers it by creating the tables, Check by raising.
  if (!HasLayout(db)) return 0;
  const std::int64_t version = db.QueryInt("SELECT max(version) FROM schema_version");
  if (version > kVersion) {
    throw SqliteError(SQLITE_CANTOPEN, "History '" + db.File() +
                                           "': made by a newer Kvortel "
                                           "(layout " +
                                           std::to_string(version) + ", this one knows " +
                                           std::to_string(kVersion) + ")");
  }
  return version;
}

}  // namespace

void Prepare(SqliteDatabase& db) {
  SqliteTransaction transaction(db);
  const std::int64_t version = CheckedVersion(db);
  if (version == 0) {
    db.Exec(kLayout);
    db.Exec("INSERT INTO schema_version (version) VALUES (" + std::to_string(kVersion) + ")");
    db.Exec("PRAGMA application_id = " + std::to_string(kApplicationId));
  }
  // Older layouts migrate here, one version at a time, inside this transaction.
  if (version == 1) {
    // Version 2: a record's index ends in the time, so that its rows of one millisecond follow
    // the order they were written in (the rowid the index ends with) instead of their flags.
    db.Exec("DROP INDEX changes_by_record");
    db.Exec("CREATE INDEX changes_by_record ON changes (record, time_ms)");
    // `version` keeps the number read at the start, so it is still 1 after this step. A later step
    // that tests for exactly 2 would pass over a file that has just come from 1.
    db.Exec("UPDATE schema_version SET version = 2");
  }
  transaction.Commit();
}

void Check(SqliteDatabase& db) {
  if (CheckedVersion(db) == 0) {
    throw SqliteError(SQLITE_EMPTY, "History '" + db.File() + "': holds no history yet");
  }
}

}  // namespace kvortel::history_schema
