#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "history/HistoryEntries.h"
#include "history/Sqlite.h"

namespace kvortel::testing {

// The rows of a query of one text column, read with a connection of its own as a reader would.
inline std::vector<std::string> Rows(const std::string& file, const std::string& sql) {
  SqliteDatabase db(file, SqliteDatabase::Mode::kReadOnly);
  SqliteStatement query(db, sql);
  std::vector<std::string> rows;
  while (query.Step()) rows.push_back(query.Text(0));
  return rows;
}

inline std::int64_t Count(const std::string& file, const std::string& table) {
  SqliteDatabase db(file, SqliteDatabase::Mode::kReadOnly);
  return db.QueryInt(std::string("SELECT count(*) FROM ") + table);
}

// Each change as "time kind position code name flags", in the order written.
inline std::vector<std::string> Changes(const std::string& file) {
  return Rows(file,
              "SELECT c.time_ms || ' ' || r.kind || r.position || ' ' || r.code || ' ' || r.name "
              "|| ' ' || c.flags FROM changes c JOIN records r ON r.id = c.record "
              "ORDER BY c.rowid");
}

inline HistoryChange Change(std::int64_t timeMs, char kind, std::uint16_t position,
                            const std::string& name, int flags, std::uint16_t code = 1) {
  return {timeMs, {kind, position, code, name}, flags};
}

inline HistoryBatch Batch(std::vector<HistoryChange> changes, std::vector<HistoryEvent> events = {},
                          std::vector<HistoryMinute> minutes = {}) {
  HistoryBatch batch;
  batch.changes = std::move(changes);
  batch.events = std::move(events);
  batch.minutes = std::move(minutes);
  return batch;
}

}  // namespace kvortel::testing
