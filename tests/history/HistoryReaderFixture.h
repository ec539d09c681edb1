/*
 * Gives each test a history database of its own and helpers that put rows straight into its
 * tables, with no recorder or writer involved. SetUp lays out the tables the helpers fill, and
 * Naming returns the row id that Change and Problem take as their record. Every helper opens its
 * own connection to the file.
 */
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "history/HistorySchema.h"
#include "history/Sqlite.h"

namespace kvortel {

// A history file in a temporary folder, filled through plain SQL in the file's layout.
class HistoryFileFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string folder = (std::filesystem::temp_directory_path() / "kvortel-read-XXXXXX").string();
    // mkdtemp writes the final name over the XXXXXX in place, hence the writable string.
    ASSERT_NE(::mkdtemp(folder.data()), nullptr);
    folder_ = folder;
    file_ = folder_ + "/history.sqlite";
    SqliteDatabase db(file_, SqliteDatabase::Mode::kReadWriteCreate);
    history_schema::Prepare(db);
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  void Sql(const std::string& sql) {
    SqliteDatabase db(file_, SqliteDatabase::Mode::kReadWriteCreate);
    db.Exec(sql);
  }
  // A naming of a record; returns its id.
  std::int64_t Naming(char kind, int position, int code, const std::string& name) {
    SqliteDatabase db(file_, SqliteDatabase::Mode::kReadWriteCreate);
    SqliteStatement insert(db,
                           "INSERT INTO records (kind, position, code, name) VALUES (?, ?, ?, ?)");
    insert.Bind(1, std::string(1, kind)).Bind(2, position).Bind(3, code).Bind(4, name).Run();
    // SQLite keeps the last row id per connection, so it is asked of the one that ran the insert.
    return sqlite3_last_insert_rowid(db.Handle());
  }
  // Call order counts for equal times: on, then off, both at 100 must read as off.
  void Change(std::int64_t timeMs, std::int64_t record, int flags) {
    std::string sql = "INSERT INTO changes (time_ms, record, flags) VALUES (";
    sql += std::to_string(timeMs) + ", " + std::to_string(record) + ", " + std::to_string(flags);
    sql += ")";
    Sql(sql);
  }
  // endMs < 0: still lasting (NULL).
  void Problem(std::int64_t record, int flag, std::int64_t startMs, std::int64_t endMs) {
    std::string sql = "INSERT INTO problems (record, flag, start_ms, end_ms) VALUES (";
    sql += std::to_string(record) + ", " + std::to_string(flag) + ", " + std::to_string(startMs);
    sql += ", ";
    sql += endMs < 0 ? std::string("NULL") : std::to_string(endMs);
    sql += ")";
    Sql(sql);
  }

  std::string folder_;
  std::string file_;
};

}  // namespace kvortel
