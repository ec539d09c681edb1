#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "history/HistoryEntries.h"
#include "history/Sqlite.h"

namespace kvortel {

// The one writing connection to a history file. Not thread-safe: the writer's thread owns it.
class HistoryStore {
 public:
  // Opens or creates the file with the layout (WAL, synchronous=NORMAL) and learns each record's
  // last stored flags; changes nothing else in it. Raises SqliteError (another program's file, a
  // newer layout, SQLite's own).
  explicit HistoryStore(const std::string& file);
  HistoryStore(const HistoryStore&) = delete;
  HistoryStore& operator=(const HistoryStore&) = delete;
  ~HistoryStore();

  // The whole batch in one transaction, or nothing of it (raises SqliteError). A change that
  // repeats the record's last stored name, code and flags is no change and is left out; so is
  // a first change of a record to no flags at all. A live batch with a 'start' first ends the
  // spans a killed run left open.
  void Write(const HistoryBatch& batch);
  // Removes what happened before `cutoffMs`: changes, events, minutes, and problems that ended,
  // at most `chunk` rows of each in one transaction, so that a long removal never holds the
  // writer; true once nothing older is left (the records no row names any more go then).
  bool RemoveSomeOlderThan(std::int64_t cutoffMs, int chunk);
  void RemoveOlderThan(std::int64_t cutoffMs) {
    while (!RemoveSomeOlderThan(cutoffMs, kRemovalChunk)) {
    }
  }
  static constexpr int kRemovalChunk = 10000;

  SqliteDatabase& Database() { return db_; }

 private:
  using Position = std::pair<char, std::uint16_t>;
  struct Last {
    std::int64_t record = 0;  // records.id
    int flags = 0;
  };
  using LastFlags = std::map<Position, Last>;
  struct Statements;

  void LoadLastFlags();
  bool CloseSpansOfAKilledRun();
  std::int64_t RecordId(const HistoryRecord& record);
  void WriteChange(const HistoryChange& change, bool imported, LastFlags& last);

  SqliteDatabase db_;
  std::unique_ptr<Statements> statements_;
  LastFlags last_;
  LastFlags importedLast_;
};

}  // namespace kvortel
