#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace kvortel {

// A failure of SQLite, with its result code kept so that a caller can tell a full disk or a busy
// file from a damaged one. what() is English text with the file's name (ASCII-safe for CP1251).
class SqliteError : public std::runtime_error {
 public:
  SqliteError(int code, const std::string& text) : std::runtime_error(text), code_(code) {}
  // The primary result code (SQLITE_FULL, SQLITE_BUSY, SQLITE_CORRUPT, ...).
  int Code() const { return code_ & 0xFF; }

 private:
  int code_;
};

// One connection to a database file. Not shared between threads: each thread opens its own.
class SqliteDatabase {
 public:
  enum class Mode { kReadOnly, kReadWriteCreate };
  // Raises SqliteError when the file cannot be opened in this mode. A busy file is waited for up
  // to `busyTimeoutMs` before a statement fails with SQLITE_BUSY.
  SqliteDatabase(const std::string& file, Mode mode, int busyTimeoutMs = 1000);
  SqliteDatabase(const SqliteDatabase&) = delete;
  SqliteDatabase& operator=(const SqliteDatabase&) = delete;
  ~SqliteDatabase();

  // Runs statements without results; raises SqliteError.
  void Exec(std::string_view sql);
  // The first column of the first row of a query, or `otherwise` without a row.
  std::int64_t QueryInt(std::string_view sql, std::int64_t otherwise = 0);
  sqlite3* Handle() const { return db_; }
  const std::string& File() const { return file_; }
  // Raises SqliteError for `code` unless it is SQLITE_OK, SQLITE_ROW or SQLITE_DONE.
  void Check(int code, std::string_view doing) const;

 private:
  sqlite3* db_ = nullptr;
  std::string file_;
};

// A prepared statement; reset after each full run, so one can be kept and run again.
class SqliteStatement {
 public:
  SqliteStatement(SqliteDatabase& db, std::string_view sql);
  SqliteStatement(const SqliteStatement&) = delete;
  SqliteStatement& operator=(const SqliteStatement&) = delete;
  ~SqliteStatement();

  // Parameters count from 1, as in SQL.
  SqliteStatement& Bind(int index, std::int64_t value);
  SqliteStatement& Bind(int index, std::string_view text);
  SqliteStatement& BindNull(int index);
  // True while there is a row to read; after the last one the statement is reset for reuse.
  bool Step();
  // Runs a statement without results to its end and resets it.
  void Run();
  void Reset();

  std::int64_t Int(int column) const { return sqlite3_column_int64(statement_, column); }
  bool IsNull(int column) const { return sqlite3_column_type(statement_, column) == SQLITE_NULL; }
  std::string Text(int column) const;

 private:
  SqliteDatabase& db_;
  sqlite3_stmt* statement_ = nullptr;
};

// BEGIN IMMEDIATE ... COMMIT; rolled back when it goes without Commit().
class SqliteTransaction {
 public:
  explicit SqliteTransaction(SqliteDatabase& db);
  SqliteTransaction(const SqliteTransaction&) = delete;
  SqliteTransaction& operator=(const SqliteTransaction&) = delete;
  ~SqliteTransaction();
  void Commit();

 private:
  SqliteDatabase& db_;
  bool open_ = true;
};

}  // namespace kvortel
