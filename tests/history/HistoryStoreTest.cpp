#include "history/HistoryStore.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "history/HistoryRows.h"
#include "history/HistorySchema.h"
#include "support/TempDir.h"

namespace kvortel {
namespace {

using testing::Batch;
using testing::Change;
using testing::Changes;
using testing::Rows;

constexpr int kOn = history_schema::kOn;
constexpr int kError = history_schema::kError;
constexpr int kWarning = history_schema::kWarning;

class HistoryStoreTest : public ::testing::Test {
 protected:
  std::vector<std::string> Problems() const {
    return Rows(file,
                "SELECT r.kind || r.position || ' ' || r.name || ' ' || p.flag || ' ' || "
                "p.start_ms || '-' || ifnull(p.end_ms, 'open') FROM problems p "
                "JOIN records r ON r.id = p.record ORDER BY p.rowid");
  }

  testing::TempDir dir;
  const std::string file = dir.Path("history.sqlite");
};

TEST_F(HistoryStoreTest, AnEmptyFileGetsTheLayoutInWalMode) {
  { HistoryStore store(file); }
  SqliteDatabase db(file, SqliteDatabase::Mode::kReadOnly);
  EXPECT_NO_THROW(history_schema::Check(db));
  EXPECT_EQ(db.QueryInt("SELECT version FROM schema_version"), history_schema::kVersion);
  EXPECT_EQ(Rows(file, "PRAGMA journal_mode"), std::vector<std::string>{"wal"});
}

// Files the store must leave alone: each refused with its own code, and left as it was.
TEST_F(HistoryStoreTest, RefusesANewerLayoutAndAnotherProgramsDatabase) {
  struct Case {
    const char* what;
    const char* sql;  // run on a store's file, or on a fresh one without a store
    bool afterStore;
    int code;
  };
  const Case cases[] = {
      {"a newer layout", "UPDATE schema_version SET version = 3", true, SQLITE_CANTOPEN},
      {"another program's tables", "CREATE TABLE notes (text TEXT)", false, SQLITE_NOTADB},
      {"another application id", "PRAGMA application_id = 7; CREATE TABLE t (x)", false,
       SQLITE_NOTADB},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string name = dir.Path(std::string(c.what) + ".sqlite");
    if (c.afterStore) HistoryStore{name};
    {
      SqliteDatabase db(name, SqliteDatabase::Mode::kReadWriteCreate);
      db.Exec(c.sql);
    }
    const std::vector<std::string> before = Rows(name, "SELECT name FROM sqlite_schema");
    try {
      HistoryStore store(name);
      ADD_FAILURE() << "opened";
    } catch (const SqliteError& error) {
      EXPECT_EQ(error.Code(), c.code) << error.what();
    }
    EXPECT_EQ(Rows(name, "SELECT name FROM sqlite_schema"), before);
  }
}

TEST_F(HistoryStoreTest, OnlyRealChangesAreKeptAndARenameIsANewRecord) {
  HistoryStore store(file);
  store.Write(Batch({Change(1000, 'O', 2, "Lamp", kOn), Change(1001, 'O', 2, "Lamp", kOn),
                     Change(1002, 'O', 3, "Fan", 0), Change(1003, 'M', 2, "Hall", kOn)}));
  store.Write(
      Batch({Change(2000, 'O', 2, "Lamp", kOn), Change(2001, 'O', 2, "Lamp", 0),
             Change(2002, 'O', 2, "Porch lamp", 0), Change(2003, 'O', 2, "Porch lamp", 0)}));
  EXPECT_EQ(Changes(file),
            (std::vector<std::string>{"1000 O2 1 Lamp 1", "1003 M2 1 Hall 1", "2001 O2 1 Lamp 0",
                                      "2002 O2 1 Porch lamp 0"}));
  EXPECT_EQ(Rows(file, "SELECT kind || position || ' ' || name FROM records ORDER BY id"),
            (std::vector<std::string>{"O2 Lamp", "M2 Hall", "O2 Porch lamp"}));
}

// The last flags come from the file: a store opened again after a clean end writes only what
// differs from them.
TEST_F(HistoryStoreTest, AfterACleanEndTheStoredFlagsCount) {
  {
    HistoryStore store(file);
    store.Write(Batch({Change(1000, 'O', 1, "Lamp", kOn | kError)}, {{1000, "start", ""}}));
    store.Write(Batch({}, {{1500, "end", ""}}));
  }
  HistoryStore store(file);
  store.Write(Batch({Change(2000, 'O', 1, "Lamp", kOn | kError), Change(2000, 'O', 2, "Fan", 0)},
                    {{2000, "start", ""}}));
  store.Write(Batch({Change(3000, 'O', 1, "Lamp", kOn)}));
  EXPECT_EQ(Changes(file), (std::vector<std::string>{"1000 O1 1 Lamp 3", "3000 O1 1 Lamp 1"}));
  EXPECT_EQ(Problems(), std::vector<std::string>{"O1 Lamp 2 1000-3000"});
}

// Of a record's changes in one millisecond the last written is its state: a store opened again
// goes on from it, and writes the lamp's next "on" (read as on, it was dropped as no change).
TEST_F(HistoryStoreTest, OfOneMillisecondsChangesTheLastWrittenCounts) {
  {
    HistoryStore store(file);
    store.Write(Batch({Change(1000, 'O', 1, "Lamp", kOn), Change(1000, 'O', 1, "Lamp", 0)},
                      {{1000, "start", ""}}));
    store.Write(Batch({}, {{1500, "end", ""}}));
  }
  HistoryStore store(file);
  store.Write(Batch({Change(2000, 'O', 1, "Lamp", kOn)}, {{2000, "start", ""}}));
  EXPECT_EQ(Changes(file),
            (std::vector<std::string>{"1000 O1 1 Lamp 1", "1000 O1 1 Lamp 0", "2000 O1 1 Lamp 1"}));
}

// A file of the first layout is brought up to date: its record index ends in the time.
TEST_F(HistoryStoreTest, AFileOfTheFirstLayoutIsBroughtUpToDate) {
  {
    HistoryStore store(file);
    store.Write(Batch({Change(1000, 'O', 1, "Lamp", kOn)}));
  }
  {
    SqliteDatabase db(file, SqliteDatabase::Mode::kReadWriteCreate);
    db.Exec("DROP INDEX changes_by_record");
    db.Exec("CREATE INDEX changes_by_record ON changes (record, time_ms, flags)");
    db.Exec("UPDATE schema_version SET version = 1");
  }
  { HistoryStore store(file); }
  EXPECT_EQ(Rows(file, "SELECT version FROM schema_version"),
            std::vector<std::string>{std::to_string(history_schema::kVersion)});
  EXPECT_EQ(Rows(file, "SELECT name FROM pragma_index_info('changes_by_record')"),
            (std::vector<std::string>{"record", "time_ms"}));
  EXPECT_EQ(Changes(file), std::vector<std::string>{"1000 O1 1 Lamp 1"});
}

// A record renamed by a reload has a row per name; opened again, the store goes on from the
// latest naming's flags, not from whichever row it happens to read first.
TEST_F(HistoryStoreTest, AfterARenameTheLatestNamingCounts) {
  {
    HistoryStore store(file);
    store.Write(Batch({Change(1000, 'O', 1, "Lamp", kOn), Change(1200, 'O', 1, "Lamp 2", kWarning)},
                      {{1000, "start", ""}}));
    store.Write(Batch({}, {{1500, "end", ""}}));
  }
  HistoryStore store(file);
  store.Write(Batch({Change(2000, 'O', 1, "Lamp 2", kWarning)}, {{2000, "start", ""}}));
  EXPECT_EQ(Changes(file), (std::vector<std::string>{"1000 O1 1 Lamp 1", "1200 O1 1 Lamp 2 4"}));
}

TEST_F(HistoryStoreTest, ErrorsAndWarningsAreSpansFromSetToCleared) {
  HistoryStore store(file);
  store.Write(Batch({Change(100, 'O', 1, "Lamp", kError), Change(200, 'M', 1, "Hall", kWarning),
                     Change(300, 'O', 1, "Lamp", kError | kWarning | kOn)}));
  store.Write(Batch({Change(400, 'O', 1, "Lamp", kWarning), Change(500, 'O', 1, "Lamp", 0),
                     Change(600, 'O', 1, "Lamp", kError)}));
  // A rename keeps the position's open span: it ends when the position's flag is cleared.
  store.Write(Batch({Change(700, 'O', 1, "Lamp 2", kError), Change(800, 'O', 1, "Lamp 2", 0)}));
  EXPECT_EQ(Problems(), (std::vector<std::string>{"O1 Lamp 2 100-400", "M1 Hall 4 200-open",
                                                  "O1 Lamp 4 300-500", "O1 Lamp 2 600-800"}));
}

// A killed run wrote no 'end': its spans end at the last moment the file knows, and a problem
// still there at the next start is a change again, with a span of its own.
TEST_F(HistoryStoreTest, SpansOfAKilledRunEndAtTheLastTimeKnown) {
  {
    HistoryStore store(file);
    store.Write(Batch({Change(1000, 'O', 1, "Lamp", kError), Change(1100, 'O', 2, "Fan", kOn)},
                      {{900, "start", ""}}, {{60000, 5, 0, 0}}));
    store.Write(Batch({}, {{1200, "line lost", ""}}));
  }
  HistoryStore store(file);
  // An import beside the running program is no start of a run.
  HistoryBatch imported = Batch({}, {{50, "start", ""}});
  imported.imported = true;
  store.Write(imported);
  EXPECT_EQ(Problems(), std::vector<std::string>{"O1 Lamp 2 1000-open"});
  store.Write(Batch({Change(90000, 'O', 1, "Lamp", kError), Change(90000, 'O', 2, "Fan", kOn)},
                    {{90000, "start", ""}}));
  EXPECT_EQ(Problems(), (std::vector<std::string>{"O1 Lamp 2 1000-60000", "O1 Lamp 2 90000-open"}));
  EXPECT_EQ(Changes(file).size(), 3U);
  // The run that goes on is not a killed one.
  HistoryStore again(file);
  again.Write(Batch({Change(95000, 'O', 1, "Lamp", 0)}));
  EXPECT_EQ(Problems(),
            (std::vector<std::string>{"O1 Lamp 2 1000-60000", "O1 Lamp 2 90000-95000"}));
}

TEST_F(HistoryStoreTest, MinutesAddUpAndEventsKeepTheirText) {
  HistoryStore store(file);
  store.Write(
      Batch({}, {{5, "line lost", "Потеряна связь"}}, {{60000, 3, 1, 0}, {120000, 1, 0, 0}}));
  store.Write(Batch({}, {}, {{120000, 2, 4, 1}}));
  EXPECT_EQ(Rows(file,
                 "SELECT minute_ms || ' ' || frames_in || ' ' || frames_out || ' ' || "
                 "script_errors FROM minutes ORDER BY minute_ms"),
            (std::vector<std::string>{"60000 3 1 0", "120000 3 4 1"}));
  EXPECT_EQ(Rows(file, "SELECT what || ': ' || detail FROM events"),
            std::vector<std::string>{"line lost: Потеряна связь"});
}

TEST_F(HistoryStoreTest, AnImportedBatchIsMarkedAndLeavesTheLiveFlagsAlone) {
  HistoryStore store(file);
  store.Write(Batch({Change(5000, 'O', 1, "Lamp", kOn)}));
  HistoryBatch old = Batch({Change(100, 'O', 1, "Lamp", kError), Change(200, 'O', 1, "Lamp", 0)},
                           {{100, "start", ""}}, {{0, 1, 0, 0}});
  old.imported = true;
  store.Write(old);
  store.Write(Batch({Change(6000, 'O', 1, "Lamp", kOn)}));
  EXPECT_EQ(Rows(file,
                 "SELECT time_ms || ' ' || flags || ' ' || imported FROM changes ORDER BY "
                 "time_ms"),
            (std::vector<std::string>{"100 2 1", "200 0 1", "5000 1 0"}));
  EXPECT_EQ(Rows(file, "SELECT start_ms || '-' || end_ms || ' ' || imported FROM problems"),
            std::vector<std::string>{"100-200 1"});
  EXPECT_EQ(Rows(file, "SELECT imported FROM events"), std::vector<std::string>{"1"});
  EXPECT_EQ(Rows(file, "SELECT imported FROM minutes"), std::vector<std::string>{"1"});
}

TEST_F(HistoryStoreTest, RemovesWhatHappenedBeforeTheCutoff) {
  HistoryStore store(file);
  store.Write(Batch({Change(100, 'O', 1, "Old", kError), Change(200, 'O', 1, "Old", 0),
                     Change(300, 'O', 2, "Broken", kError), Change(2000, 'O', 3, "New", kOn)},
                    {{100, "start", ""}, {2000, "line lost", ""}},
                    {{0, 1, 0, 0}, {60000, 2, 0, 0}}));
  // A chunk at a time: the records go with the last.
  EXPECT_FALSE(store.RemoveSomeOlderThan(1000, 1));
  EXPECT_EQ(Changes(file),
            (std::vector<std::string>{"200 O1 1 Old 0", "300 O2 1 Broken 2", "2000 O3 1 New 1"}));
  while (!store.RemoveSomeOlderThan(1000, 1)) {
  }
  EXPECT_EQ(Changes(file), std::vector<std::string>{"2000 O3 1 New 1"});
  EXPECT_EQ(Rows(file, "SELECT what FROM events"), std::vector<std::string>{"line lost"});
  EXPECT_EQ(Rows(file, "SELECT minute_ms FROM minutes"), std::vector<std::string>{"60000"});
  // A problem that lasts is kept however old its start; its record with it.
  EXPECT_EQ(Problems(), std::vector<std::string>{"O2 Broken 2 300-open"});
  EXPECT_EQ(Rows(file, "SELECT name FROM records ORDER BY id"),
            (std::vector<std::string>{"Broken", "New"}));
}

}  // namespace
}  // namespace kvortel
