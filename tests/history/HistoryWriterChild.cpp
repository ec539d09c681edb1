// A program that writes history batches without end, for tests that kill it: each batch is 50
// events numbered on from what the file holds and one switch of a record's error, handed to the
// writer and written before its number is printed on standard output.
#include <cstdio>
#include <string>

#include "history/HistoryEntries.h"
#include "history/HistorySchema.h"
#include "history/HistoryWriter.h"
#include "history/Sqlite.h"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const std::string file = argv[1];
  std::int64_t next = 0;
  {
    kvortel::SqliteDatabase db(file, kvortel::SqliteDatabase::Mode::kReadWriteCreate);
    if (db.QueryInt("SELECT count(*) FROM sqlite_schema WHERE name = 'events'") > 0) {
      next = db.QueryInt("SELECT count(*) FROM events");
    }
  }
  kvortel::HistoryWriter writer(
      file, 90, [](const std::string& text) { std::fprintf(stderr, "%s\n", text.c_str()); },
      kvortel::HistoryWriter::SystemClock);
  for (std::int64_t batchNumber = next / 50;; ++batchNumber) {
    kvortel::HistoryBatch batch;
    const std::int64_t now = kvortel::HistoryWriter::SystemClock();
    for (int i = 0; i < 50; ++i) batch.events.push_back({now, "line lost", std::to_string(next++)});
    batch.changes.push_back(
        {now, {'O', 1, 1, "Lamp"}, batchNumber % 2 == 0 ? kvortel::history_schema::kError : 0});
    writer.Add(std::move(batch));
    writer.Flush();
    std::printf("%lld\n", static_cast<long long>(batchNumber));
    std::fflush(stdout);
  }
}
