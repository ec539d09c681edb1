#include "history/HistoryStore.h"

#include <algorithm>

#include "history/HistorySchema.h"

namespace kvortel {

struct HistoryStore::Statements {
  explicit Statements(SqliteDatabase& db)
      : insertRecord(db,
                     "INSERT INTO records (kind, position, code, name) VALUES (?, ?, ?, ?) "
                     "ON CONFLICT DO NOTHING"),
        findRecord(db,
                   "SELECT id FROM records WHERE kind = ? AND position = ? AND code = ? AND "
                   "name = ?"),
        insertChange(db,
                     "INSERT INTO changes (time_ms, record, flags, imported) VALUES (?, ?, ?, ?)"),
        openProblem(db,
                    "INSERT INTO problems (record, flag, start_ms, imported) VALUES (?, ?, ?, ?)"),
        closeProblem(db,
                     "UPDATE problems SET end_ms = ?3 WHERE end_ms IS NULL AND flag = ?2 AND "
                     "imported = ?5 AND record IN "
                     "(SELECT id FROM records WHERE kind = ?1 AND position = ?4)"),
        insertEvent(db, "INSERT INTO events (time_ms, what, detail, imported) VALUES (?, ?, ?, ?)"),
        addMinute(db,
                  "INSERT INTO minutes (minute_ms, frames_in, frames_out, script_errors, imported) "
                  "VALUES (?, ?, ?, ?, ?) ON CONFLICT (minute_ms) DO UPDATE SET "
                  "frames_in = frames_in + excluded.frames_in, "
                  "frames_out = frames_out + excluded.frames_out, "
                  "script_errors = script_errors + excluded.script_errors") {}

  SqliteStatement insertRecord;
  SqliteStatement findRecord;
  SqliteStatement insertChange;
  SqliteStatement openProblem;
  SqliteStatement closeProblem;
  SqliteStatement insertEvent;
  SqliteStatement addMinute;
};

HistoryStore::HistoryStore(const std::string& file)
    : db_(file, SqliteDatabase::Mode::kReadWriteCreate) {
  history_schema::Prepare(db_);
  // WAL: a reader (the web page, --history) never waits for the writer, and a kill loses at most
  // the transaction under way. NORMAL: no sync at each commit; a power cut may lose the last ones,
  // but never damages the file.
  db_.Exec("PRAGMA journal_mode = WAL");
  db_.Exec("PRAGMA synchronous = NORMAL");
  statements_ = std::make_unique<Statements>(db_);
  LoadLastFlags();
}

HistoryStore::~HistoryStore() = default;

// Record row by record row through the index on (record, time_ms): a GROUP BY over the changes
// would read every row of a long history at each start (a minute for 90 days of 256 objects),
// while the batches of the station's first minute wait for it.
void HistoryStore::LoadLastFlags() {
  SqliteStatement records(db_, "SELECT id, kind, position FROM records");
  SqliteStatement latest(db_,
                         "SELECT time_ms, flags, rowid FROM changes WHERE record = ?1 AND "
                         "imported = 0 ORDER BY time_ms DESC, rowid DESC LIMIT 1");
  std::map<Position, std::pair<std::int64_t, std::int64_t>> latestOf;  // (time, rowid)
  last_.clear();
  while (records.Step()) {
    const std::int64_t id = records.Int(0);
    const std::string kind = records.Text(1);
    const Position position{kind.empty() ? 'O' : kind[0],
                            static_cast<std::uint16_t>(records.Int(2))};
    latest.Bind(1, id);
    if (!latest.Step()) continue;
    const std::pair<std::int64_t, std::int64_t> at{latest.Int(0), latest.Int(2)};
    const int flags = static_cast<int>(latest.Int(1));
    latest.Reset();
    // A record renamed by a reload has a row per name: its latest change counts.
    const auto seen = latestOf.find(position);
    if (seen != latestOf.end() && seen->second > at) continue;
    latestOf[position] = at;
    last_[position] = {id, flags};
  }
}

// A run that was killed left no 'end', and its open spans would last for ever. They end at the
// last moment the file knows of (a change, an event, a minute's start): the program saw nothing
// after it. Its errors and warnings then count as unknown, so one still present at this start is
// written as a change again and opens a new span. A clean end keeps its spans open: what is still
// wrong at the next start was wrong all along, as far as anyone can tell, and is no change.
// This is done as a live run's 'start' is written, so that an import beside a running program
// leaves its spans alone.
bool HistoryStore::CloseSpansOfAKilledRun() {
  const bool killed = db_.QueryInt(
                          "SELECT what = 'end' FROM events WHERE imported = 0 "
                          "ORDER BY time_ms DESC, rowid DESC LIMIT 1",
                          1) == 0;
  if (!killed) return false;
  const std::int64_t lastKnown = db_.QueryInt(
      "SELECT max(t) FROM (SELECT max(time_ms) AS t FROM changes WHERE imported = 0 UNION ALL "
      "SELECT max(time_ms) FROM events WHERE imported = 0 UNION ALL "
      "SELECT max(minute_ms) FROM minutes WHERE imported = 0)");
  SqliteStatement close(db_,
                        "UPDATE problems SET end_ms = max(start_ms, ?) WHERE end_ms IS NULL AND "
                        "imported = 0");
  close.Bind(1, lastKnown).Run();
  return true;
}

std::int64_t HistoryStore::RecordId(const HistoryRecord& record) {
  const std::string kind(1, record.kind);
  statements_->insertRecord.Bind(1, kind).Bind(2, record.position).Bind(3, record.code);
  statements_->insertRecord.Bind(4, record.name).Run();
  SqliteStatement& find = statements_->findRecord;
  find.Bind(1, kind).Bind(2, record.position).Bind(3, record.code).Bind(4, record.name);
  if (!find.Step()) throw SqliteError(SQLITE_INTERNAL, "History: a record row went missing");
  const std::int64_t id = find.Int(0);
  find.Reset();
  return id;
}

void HistoryStore::WriteChange(const HistoryChange& change, bool imported, LastFlags& last) {
  const Position position{change.record.kind, change.record.position};
  const auto found = last.find(position);
  const int before = found == last.end() ? 0 : found->second.flags;
  if (found == last.end() && change.flags == 0) return;
  const std::int64_t record = RecordId(change.record);
  if (found != last.end() && found->second.record == record && before == change.flags) return;
  const std::string kind(1, change.record.kind);
  statements_->insertChange.Bind(1, change.timeMs).Bind(2, record).Bind(3, change.flags);
  statements_->insertChange.Bind(4, imported ? 1 : 0).Run();
  for (const int flag : {history_schema::kError, history_schema::kWarning}) {
    const bool was = (before & flag) != 0;
    const bool is = (change.flags & flag) != 0;
    if (was && !is) {
      SqliteStatement& close = statements_->closeProblem;
      close.Bind(1, kind).Bind(2, flag).Bind(3, change.timeMs).Bind(4, change.record.position);
      close.Bind(5, imported ? 1 : 0).Run();
    } else if (is && !was) {
      SqliteStatement& open = statements_->openProblem;
      open.Bind(1, record).Bind(2, flag).Bind(3, change.timeMs).Bind(4, imported ? 1 : 0).Run();
    }
  }
  last[position] = {record, change.flags};
}

void HistoryStore::Write(const HistoryBatch& batch) {
  // The last flags change with the rows, so they are kept only when the transaction is. An old
  // journal's changes follow each other, not the live ones.
  LastFlags last = batch.imported ? importedLast_ : last_;
  SqliteTransaction transaction(db_);
  const bool starts = std::any_of(batch.events.begin(), batch.events.end(),
                                  [](const HistoryEvent& event) { return event.what == "start"; });
  if (!batch.imported && starts && CloseSpansOfAKilledRun()) {
    for (auto& [position, flags] : last) flags.flags &= history_schema::kOn;
  }
  const int imported = batch.imported ? 1 : 0;
  for (const HistoryChange& change : batch.changes) WriteChange(change, batch.imported, last);
  for (const HistoryEvent& event : batch.events) {
    SqliteStatement& insert = statements_->insertEvent;
    insert.Bind(1, event.timeMs).Bind(2, event.what).Bind(3, event.detail).Bind(4, imported);
    insert.Run();
  }
  for (const HistoryMinute& minute : batch.minutes) {
    SqliteStatement& add = statements_->addMinute;
    add.Bind(1, minute.minuteMs).Bind(2, minute.framesIn).Bind(3, minute.framesOut);
    add.Bind(4, minute.scriptErrors).Bind(5, imported).Run();
  }
  transaction.Commit();
  (batch.imported ? importedLast_ : last_) = std::move(last);
}

bool HistoryStore::RemoveSomeOlderThan(std::int64_t cutoffMs, int chunk) {
  SqliteTransaction transaction(db_);
  bool more = false;
  for (const char* sql : {"DELETE FROM changes WHERE rowid IN (SELECT rowid FROM changes WHERE "
                          "time_ms < ?1 LIMIT ?2)",
                          "DELETE FROM events WHERE rowid IN (SELECT rowid FROM events WHERE "
                          "time_ms < ?1 LIMIT ?2)",
                          "DELETE FROM minutes WHERE minute_ms IN (SELECT minute_ms FROM minutes "
                          "WHERE minute_ms < ?1 LIMIT ?2)",
                          "DELETE FROM problems WHERE rowid IN (SELECT rowid FROM problems WHERE "
                          "end_ms < ?1 LIMIT ?2)"}) {
    SqliteStatement(db_, sql).Bind(1, cutoffMs).Bind(2, chunk).Run();
    more = more || sqlite3_changes(db_.Handle()) >= chunk;
  }
  // A record named by no row any more is of no use to anyone.
  if (!more) {
    db_.Exec(
        "DELETE FROM records WHERE id NOT IN (SELECT record FROM changes) AND id NOT IN "
        "(SELECT record FROM problems)");
  }
  transaction.Commit();
  return !more;
}

}  // namespace kvortel
