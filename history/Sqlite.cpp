/*
 * Wraps SQLite connections, prepared statements and transactions in objects that free their
 * handles, and turns failing result codes into SqliteError. Statement and transaction calls go
 * through the connection's Check, which adds the file's name and the action to the message. A
 * statement keeps a reference to its database, so the database must outlive it.
 */
#include "history/Sqlite.h"

namespace kvortel {
namespace {

std::string Describe(sqlite3* db, int code, std::string_view doing, const std::string& file) {
  std::string text = "History '" + file + "': ";
  text += doing;
  text += ": ";
  // The connection's own message names the table or the constraint; a failed open has none.
  text += db != nullptr && sqlite3_errcode(db) == code ? sqlite3_errmsg(db) : sqlite3_errstr(code);
  return text;
}

}  // namespace

SqliteDatabase::SqliteDatabase(const std::string& file, Mode mode, int busyTimeoutMs)
    : file_(file) {
  const int flags = (mode == Mode::kReadOnly ? SQLITE_OPEN_READONLY
                                             : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE) |
                    SQLITE_OPEN_NOMUTEX;
  const int code = sqlite3_open_v2(file.c_str(), &db_, flags, nullptr);
  if (code != SQLITE_OK) {
    // The message is built before the close, because its text may belong to the connection. A
    // failed open can still leave a handle, and the destructor does not run after a throwing
    // constructor, so it is closed here.
    const std::string text = Describe(db_, code, "cannot open", file_);
    sqlite3_close(db_);
    db_ = nullptr;
    throw SqliteError(code, text);
  }
  sqlite3_extended_result_codes(db_, 1);
  sqlite3_busy_timeout(db_, busyTimeoutMs);
}

SqliteDatabase::~SqliteDatabase() {
  sqlite3_close_v2(db_);
}

void SqliteDatabase::Check(int code, std::string_view doing) const {
  // Extended codes keep the primary one in the low byte: SQLITE_BUSY_SNAPSHOT is 517 (0x205),
  // which masks to 5, SQLITE_BUSY.
  const int primary = code & 0xFF;
  if (primary == SQLITE_OK || primary == SQLITE_ROW || primary == SQLITE_DONE) return;
  throw SqliteError(code, Describe(db_, code, doing, file_));
}

void SqliteDatabase::Exec(std::string_view sql) {
  Check(sqlite3_exec(db_, std::string(sql).c_str(), nullptr, nullptr, nullptr), sql);
}

std::int64_t SqliteDatabase::QueryInt(std::string_view sql, std::int64_t otherwise) {
  SqliteStatement statement(*this, sql);
  if (!statement.Step()) return otherwise;
  const std::int64_t value = statement.Int(0);
  statement.Reset();
  return value;
}

SqliteStatement::SqliteStatement(SqliteDatabase& db, std::string_view sql) : db_(db) {
  db_.Check(sqlite3_prepare_v3(db.Handle(), sql.data(), static_cast<int>(sql.size()),
                               SQLITE_PREPARE_PERSISTENT, &statement_, nullptr),
            sql);
}

SqliteStatement::~SqliteStatement() {
  sqlite3_finalize(statement_);
}

SqliteStatement& SqliteStatement::Bind(int index, std::int64_t value) {
  db_.Check(sqlite3_bind_int64(statement_, index, value), "bind");
  return *this;
}

SqliteStatement& SqliteStatement::Bind(int index, std::string_view text) {
  // SQLITE_TRANSIENT makes SQLite copy the text, so the caller's view may end before the statement
  // runs.
  db_.Check(sqlite3_bind_text(statement_, index, text.data(), static_cast<int>(text.size()),
                              SQLITE_TRANSIENT),
            "bind");
  return *this;
}

SqliteStatement& SqliteStatement::BindNull(int index) {
  db_.Check(sqlite3_bind_null(statement_, index), "bind");
  return *this;
}

bool SqliteStatement::Step() {
  const int code = sqlite3_step(statement_);
  if ((code & 0xFF) == SQLITE_ROW) return true;
  // Reset comes before Check, so that a statement whose step throws can still be run again. The
  // bindings survive this reset; only Reset() clears them.
  sqlite3_reset(statement_);
  db_.Check(code, sqlite3_sql(statement_));
  return false;
}

void SqliteStatement::Run() {
  while (Step()) {
  }
}

void SqliteStatement::Reset() {
  sqlite3_reset(statement_);
  sqlite3_clear_bindings(statement_);
}

std::string SqliteStatement::Text(int column) const {
  const auto* text = sqlite3_column_text(statement_, column);
  if (text == nullptr) return {};
  return {reinterpret_cast<const char*>(text),
          static_cast<std::size_t>(sqlite3_column_bytes(statement_, column))};
}

SqliteTransaction::SqliteTransaction(SqliteDatabase& db) : db_(db) {
  db_.Exec("BEGIN IMMEDIATE");
}

SqliteTransaction::~SqliteTransaction() {
  // Run directly rather than through Exec, which could throw out of a destructor.
  if (open_) sqlite3_exec(db_.Handle(), "ROLLBACK", nullptr, nullptr, nullptr);
}

void SqliteTransaction::Commit() {
  // If this throws, open_ stays true and the destructor rolls back.
  db_.Exec("COMMIT");
  open_ = false;
}

}  // namespace kvortel
