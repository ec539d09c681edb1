#include "replay/HistoryImport.h"

#include <algorithm>
#include <optional>

#include "history/HistoryStore.h"
#include "replay/JournalHistory.h"
#include "replay/JournalReading.h"

namespace kvortel {
namespace {

struct Span {
  std::int64_t firstMs = 0;
  std::int64_t lastMs = 0;
};

// The times of the journal's first and last lines; nothing without a line.
std::optional<Span> JournalSpan(const HistoryImportOptions& options) {
  JournalReader journal(options.journalPath, [](const std::string&) {});  // told by the replay
  JournalRecord record;
  std::optional<Span> span;
  while (journal.Next(record)) {
    const std::int64_t timeMs = JournalHistory::UtcMs({record.second, record.millisecond});
    if (!span) span = Span{timeMs, timeMs};
    span->firstMs = std::min(span->firstMs, timeMs);
    span->lastMs = std::max(span->lastMs, timeMs);
  }
  return span;
}

// The first moment the program kept itself, if it ever did.
std::optional<std::int64_t> LiveStart(SqliteDatabase& db) {
  SqliteStatement first(db,
                        "SELECT min(t) FROM (SELECT min(time_ms) AS t FROM changes WHERE imported "
                        "= 0 UNION ALL SELECT min(time_ms) FROM events WHERE imported = 0 UNION "
                        "ALL SELECT min(minute_ms) FROM minutes WHERE imported = 0)");
  std::optional<std::int64_t> start;
  if (first.Step() && !first.IsNull(0)) start = first.Int(0);
  first.Reset();
  return start;
}

// What an earlier import wrote of the span, so that it is not kept twice.
std::int64_t RemoveImported(SqliteDatabase& db, const Span& span) {
  constexpr std::int64_t kMinuteMs = 60'000;
  SqliteTransaction transaction(db);
  std::int64_t removed = 0;
  for (const char* sql :
       {"DELETE FROM changes WHERE imported = 1 AND time_ms BETWEEN ?1 AND ?2",
        "DELETE FROM events WHERE imported = 1 AND time_ms BETWEEN ?1 AND ?2",
        "DELETE FROM problems WHERE imported = 1 AND start_ms BETWEEN ?1 AND ?2",
        "DELETE FROM minutes WHERE imported = 1 AND minute_ms BETWEEN ?1 - 59999 AND ?2"}) {
    SqliteStatement remove(db, sql);
    remove.Bind(1, span.firstMs).Bind(2, span.lastMs + kMinuteMs).Run();
    removed += sqlite3_changes(db.Handle());
  }
  transaction.Commit();
  return removed;
}

}  // namespace

HistoryImportResult ImportJournalHistory(const HistoryImportOptions& options) {
  HistoryImportResult result;
  // The journal first: a wrong path is told before the history file is created.
  const std::optional<Span> span = JournalSpan(options);
  HistoryStore store(options.historyFile);
  if (!span) return result;
  const std::optional<std::int64_t> liveStart = LiveStart(store.Database());
  result.replaced = RemoveImported(store.Database(), *span);
  JournalHistory history([&store](HistoryBatch&& batch) { store.Write(batch); }, liveStart);
  ReplayOptions replay{options.journalPath, options.iniPath, false, options.warnings, &history};
  ReplayJournal(replay, nullptr);
  history.Finish();
  result.written = history.Written();
  result.leftOut = history.LeftOut();
  return result;
}

}  // namespace kvortel
