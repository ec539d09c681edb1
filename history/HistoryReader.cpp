#include "history/HistoryReader.h"

#include <algorithm>
#include <map>
#include <utility>

#include "history/HistorySchema.h"

namespace kvortel {
namespace {

HistoryRecordKey KeyOf(const HistoryRecord& record) {
  return {record.kind, record.position};
}

// "IN (1, 5, 9)" for the ids of one record: its namings are few and the ids our own integers.
std::string IdList(const std::vector<std::int64_t>& ids) {
  std::string list = "(";
  for (std::size_t i = 0; i < ids.size(); ++i) {
    if (i > 0) list += ", ";
    list += std::to_string(ids[i]);
  }
  list += ")";
  return list;
}

// One read transaction over the queries of one answer, so that a batch written meanwhile is seen
// by all of them or by none.
class ReadSnapshot {
 public:
  explicit ReadSnapshot(SqliteDatabase& db) : db_(db) { db_.Exec("BEGIN"); }
  ReadSnapshot(const ReadSnapshot&) = delete;
  ReadSnapshot& operator=(const ReadSnapshot&) = delete;
  // Nothing was written: ending it cannot lose anything, so its result does not matter.
  ~ReadSnapshot() { sqlite3_exec(db_.Handle(), "COMMIT", nullptr, nullptr, nullptr); }

 private:
  SqliteDatabase& db_;
};

}  // namespace

std::optional<HistoryRecordKey> ParseHistoryRecordKey(std::string_view text) {
  if (text.size() < 2 || text.size() > 4) return std::nullopt;
  const char kind = text[0] == 'm' || text[0] == 'M'   ? 'M'
                    : text[0] == 'o' || text[0] == 'O' ? 'O'
                                                       : 0;
  if (kind == 0) return std::nullopt;
  int position = 0;
  for (const char c : text.substr(1)) {
    if (c < '0' || c > '9') return std::nullopt;
    position = position * 10 + (c - '0');
  }
  if (position > 65535) return std::nullopt;
  return HistoryRecordKey{kind, position};
}

std::string HistoryRecordKeyText(const HistoryRecordKey& key) {
  std::string text(1, key.kind);
  text += std::to_string(key.position);
  return text;
}

HistoryReader::HistoryReader(const std::string& file) : db_(file, SqliteDatabase::Mode::kReadOnly) {
  history_schema::Check(db_);
}

std::vector<HistoryReader::Naming> HistoryReader::Namings() {
  // The latest change of each naming through the (record, time_ms) index: one look-up each.
  SqliteStatement query(db_,
                        "SELECT id, kind, position, code, name, "
                        "(SELECT max(time_ms) FROM changes WHERE record = records.id) "
                        "FROM records ORDER BY kind, position, id");
  std::vector<Naming> namings;
  while (query.Step()) {
    Naming naming;
    naming.id = query.Int(0);
    naming.record.kind = query.Text(1) == "M" ? 'M' : 'O';
    naming.record.position = static_cast<std::uint16_t>(query.Int(2));
    naming.record.code = static_cast<std::uint16_t>(query.Int(3));
    naming.record.name = query.Text(4);
    naming.lastMs = query.IsNull(5) ? kNoLimitBefore : query.Int(5);
    namings.push_back(std::move(naming));
  }
  return namings;
}

std::vector<HistoryRecord> HistoryReader::Records() {
  std::vector<HistoryRecord> records;
  std::optional<HistoryRecordKey> current;
  std::int64_t currentLastMs = 0;
  for (const Naming& naming : Namings()) {
    // Namings come by kind and position, then by id: the latest used wins, the newest on a tie.
    if (current != KeyOf(naming.record)) {
      current = KeyOf(naming.record);
      records.push_back(naming.record);
      currentLastMs = naming.lastMs;
    } else if (naming.lastMs >= currentLastMs) {
      records.back() = naming.record;
      currentLastMs = naming.lastMs;
    }
  }
  return records;
}

std::vector<std::int64_t> HistoryReader::IdsOf(const HistoryRecordKey& key) {
  SqliteStatement query(db_, "SELECT id FROM records WHERE kind = ?1 AND position = ?2");
  query.Bind(1, std::string_view(&key.kind, 1)).Bind(2, key.position);
  std::vector<std::int64_t> ids;
  while (query.Step()) ids.push_back(query.Int(0));
  return ids;
}

std::optional<HistoryChange> HistoryReader::Before(const std::vector<Naming>& namings,
                                                   const HistoryRecordKey& key,
                                                   std::int64_t sinceMs) {
  if (sinceMs == kNoLimitBefore) return std::nullopt;
  SqliteStatement query(db_,
                        "SELECT time_ms, flags, rowid FROM changes WHERE record = ?1 AND "
                        "time_ms < ?2 ORDER BY time_ms DESC, rowid DESC LIMIT 1");
  std::optional<HistoryChange> latest;
  std::int64_t latestRow = 0;
  for (const Naming& naming : namings) {
    if (KeyOf(naming.record) != key) continue;
    query.Bind(1, naming.id).Bind(2, sinceMs);
    if (!query.Step()) continue;
    const std::int64_t time = query.Int(0);
    const int flags = static_cast<int>(query.Int(1));
    const std::int64_t row = query.Int(2);
    query.Reset();
    if (!latest || time > latest->timeMs || (time == latest->timeMs && row > latestRow)) {
      latest = HistoryChange{time, naming.record, flags};
      latestRow = row;
    }
  }
  return latest;
}

void HistoryReader::Changes(const std::optional<HistoryRecordKey>& record, std::int64_t sinceMs,
                            std::int64_t untilMs,
                            const std::function<void(const HistoryChange&)>& each) {
  ReadSnapshot snapshot(db_);
  const std::vector<Naming> namings = Namings();
  std::vector<HistoryRecordKey> keys;
  std::map<std::int64_t, const HistoryRecord*> byId;
  for (const Naming& naming : namings) {
    if (record && KeyOf(naming.record) != *record) continue;
    byId[naming.id] = &naming.record;
    if (keys.empty() || keys.back() != KeyOf(naming.record)) keys.push_back(KeyOf(naming.record));
  }
  if (byId.empty()) return;
  std::vector<HistoryChange> before;
  for (const HistoryRecordKey& key : keys) {
    if (auto change = Before(namings, key, sinceMs)) before.push_back(std::move(*change));
  }
  std::stable_sort(
      before.begin(), before.end(),
      [](const HistoryChange& a, const HistoryChange& b) { return a.timeMs < b.timeMs; });
  for (const HistoryChange& change : before) each(change);

  std::string sql =
      "SELECT time_ms, record, flags FROM changes WHERE time_ms >= ?1 AND time_ms < ?2";
  if (record) {
    std::vector<std::int64_t> ids;
    for (const auto& [id, named] : byId) ids.push_back(id);
    sql += " AND record IN ";
    sql += IdList(ids);
  }
  sql += " ORDER BY time_ms, rowid";
  SqliteStatement query(db_, sql);
  query.Bind(1, sinceMs).Bind(2, untilMs);
  while (query.Step()) {
    const auto named = byId.find(query.Int(1));
    if (named == byId.end()) continue;  // every naming was read in this snapshot: never
    each(HistoryChange{query.Int(0), *named->second, static_cast<int>(query.Int(2))});
  }
}

std::vector<HistorySpan> HistoryReader::Timeline(const HistoryRecordKey& record,
                                                 std::int64_t sinceMs, std::int64_t untilMs,
                                                 int width) {
  ReadSnapshot snapshot(db_);
  const std::vector<std::int64_t> ids = IdsOf(record);
  if (ids.empty() || untilMs <= sinceMs) return {};
  const std::optional<HistoryChange> before = Before(Namings(), record, sinceMs);
  const int flagsBefore = before ? before->flags : 0;
  // Built by appending: a literal plus a string trips GCC 12's -Wrestrict at -O3.
  const auto select = [&ids](std::string_view columns, std::string_view rest) {
    std::string sql = "SELECT ";
    sql += columns;
    sql += " FROM changes WHERE record IN ";
    sql += IdList(ids);
    sql += " AND time_ms >= ?1 AND time_ms < ?2";
    sql += rest;
    return sql;
  };
  SqliteStatement count(db_, select("count(*)", ""));
  count.Bind(1, sinceMs).Bind(2, untilMs);
  const std::int64_t changes = count.Step() ? count.Int(0) : 0;
  count.Reset();

  if (changes <= 2 * static_cast<std::int64_t>(std::max(width, 1))) {
    TimelinePieces pieces(sinceMs, untilMs, flagsBefore);
    SqliteStatement query(db_, select("time_ms, flags", " ORDER BY time_ms, rowid"));
    query.Bind(1, sinceMs).Bind(2, untilMs);
    while (query.Step()) pieces.Change(query.Int(0), static_cast<int>(query.Int(1)));
    return pieces.Finish();
  }
  // Per pixel, in SQLite itself: the flags seen in it, and those of its last change (a bare
  // column beside the one max() comes from the row of that maximum: the last row written, which
  // in a pixel is also the latest, and of one millisecond's changes the last).
  const std::int64_t pixelMs = HistoryPixelMs(sinceMs, untilMs, width);
  TimelineBuckets buckets(sinceMs, untilMs, pixelMs, flagsBefore);
  SqliteStatement query(db_, select("(time_ms - ?1) / ?3 AS bucket, "
                                    "(sum(flags & 1) > 0) | ((sum(flags & 2) > 0) << 1) | "
                                    "((sum(flags & 4) > 0) << 2), flags, max(rowid)",
                                    " GROUP BY bucket ORDER BY bucket"));
  query.Bind(1, sinceMs).Bind(2, untilMs).Bind(3, pixelMs);
  while (query.Step()) {
    buckets.Bucket(query.Int(0), static_cast<int>(query.Int(1)), static_cast<int>(query.Int(2)));
  }
  return buckets.Finish();
}

std::vector<HistoryProblemRow> HistoryReader::Problems(std::int64_t sinceMs, std::int64_t untilMs,
                                                       int width) {
  ReadSnapshot snapshot(db_);
  if (untilMs <= sinceMs) return {};
  const std::vector<HistoryRecord> records = Records();
  std::map<HistoryRecordKey, int> indexOf;
  for (std::size_t i = 0; i < records.size(); ++i) {
    indexOf[KeyOf(records[i])] = static_cast<int>(i);
  }
  std::map<std::int64_t, int> indexOfId;
  for (const Naming& naming : Namings()) indexOfId[naming.id] = indexOf[KeyOf(naming.record)];

  // Those starting in the range by the start index, those started before and still going at its
  // start by the end index (NULL: lasting). Sorted here, not by SQL: an ORDER BY over the three
  // would have SQLite walk the start index from the first problem ever to merge them in order,
  // and "+start_ms" keeps it from that index where the end index is the one that narrows.
  SqliteStatement query(db_,
                        "SELECT record, flag, start_ms, end_ms FROM problems "
                        "WHERE start_ms >= ?1 AND start_ms < ?2 "
                        "UNION ALL SELECT record, flag, start_ms, end_ms FROM problems "
                        "WHERE end_ms > ?1 AND +start_ms < ?1 "
                        "UNION ALL SELECT record, flag, start_ms, end_ms FROM problems "
                        "WHERE end_ms IS NULL AND +start_ms < ?1");
  query.Bind(1, sinceMs).Bind(2, untilMs);
  std::vector<std::pair<int, HistorySpan>> found;
  while (query.Step()) {
    const auto index = indexOfId.find(query.Int(0));
    if (index == indexOfId.end()) continue;
    const std::int64_t end = query.IsNull(3) ? untilMs : std::min(query.Int(3), untilMs);
    found.push_back(
        {index->second, {std::max(query.Int(2), sinceMs), end, static_cast<int>(query.Int(1))}});
  }
  std::stable_sort(found.begin(), found.end(),
                   [](const auto& a, const auto& b) { return a.second.fromMs < b.second.fromMs; });
  ProblemSpans spans(untilMs, HistoryPixelMs(sinceMs, untilMs, width));
  for (const auto& [index, span] : found) spans.Add(index, span);
  std::vector<HistoryProblemRow> rows;
  for (auto& [index, recordSpans] : spans.Finish()) {
    rows.push_back({records[static_cast<std::size_t>(index)], std::move(recordSpans)});
  }
  return rows;
}

HistoryTraffic HistoryReader::Minutes(std::int64_t sinceMs, std::int64_t untilMs, int width) {
  HistoryTraffic traffic;
  if (untilMs <= sinceMs) return traffic;
  const std::int64_t minutes = (HistoryPixelMs(sinceMs, untilMs, width) + 59999) / 60000;
  traffic.bucketMs = minutes * 60000;
  // Buckets on whole minutes, from the minute the range starts in: a range starting within a
  // minute still shows that minute's traffic.
  const std::int64_t firstMinute = sinceMs - ((sinceMs % 60000) + 60000) % 60000;
  SqliteStatement query(db_,
                        "SELECT (minute_ms - ?1) / ?3 AS bucket, sum(frames_in), sum(frames_out), "
                        "sum(script_errors) FROM minutes WHERE minute_ms >= ?1 AND minute_ms < ?2 "
                        "GROUP BY bucket ORDER BY bucket");
  query.Bind(1, firstMinute).Bind(2, untilMs).Bind(3, traffic.bucketMs);
  while (query.Step()) {
    traffic.buckets.push_back(
        {firstMinute + query.Int(0) * traffic.bucketMs, query.Int(1), query.Int(2), query.Int(3)});
  }
  return traffic;
}

}  // namespace kvortel
