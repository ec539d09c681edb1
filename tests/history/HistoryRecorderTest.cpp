#include "history/HistoryRecorder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/Cp1251.h"
#include "history/HistoryRows.h"
#include "link/FrameSender.h"
#include "support/EventLoopWait.h"
#include "support/PseudoTerminal.h"
#include "support/TempDir.h"

namespace kvortel {
namespace {

using namespace std::chrono_literals;
using testing::Changes;
using testing::Rows;
using testing::SpinUntil;

constexpr std::int64_t kStartMs = 1'700'000'020'000;  // 40 s into a minute

// A station over one module and two objects, with the history beside its journal.
class HistoryRecorderTest : public ::testing::Test {
 protected:
  HistoryRecorderTest() {
    WriteObjects("Lamp");
    dir.Write("modules.txt", "1\r\n1~Hall~60~60~\r\n");
    dir.Write("functions.txt", "0\r\n");
    dir.Write("scripts.txt",
              "3\r\nevent 5:PING#do 5:PONG~\r\nevent 5:BAD#on_on Ox~\r\n"
              "event 5:ON#on_on O1~\r\n0\r\n");
    dir.Write("Ini.ini", std::string("[Options]\r\nfile_Module=") + dir.Path("modules.txt") +
                             "\r\nfile_Object_=" + dir.Path("objects.txt") +
                             "\r\nfile_Function_=" + dir.Path("functions.txt") +
                             "\r\nfile_Script=" + dir.Path("scripts.txt") + "\r\n");
    station.SetErrorHandler([](const std::string&) {});
    station.Start({});
  }

  void WriteObjects(const std::string& firstName) {
    dir.Write("objects.txt", std::string("2\r\n7~1~") + firstName + "~60~200~\r\n8~1~" +
                                 Cp1251("Насос") + "~90~200~\r\n");
  }

  std::unique_ptr<HistoryRecorder> StartRecorder() {
    auto recorder = std::make_unique<HistoryRecorder>(
        station, settings, [this](const std::string& text) { reports.push_back(text); },
        [this] { return now.load(); });
    recorder->Start();
    return recorder;
  }

  // Everything appended so far, in the file.
  static void Written(HistoryRecorder& recorder) {
    recorder.Flush();
    recorder.Writer().Flush();
  }

  void SetLamp(bool on, bool error = false) {
    station.plan.Objects[1].On = on;
    station.plan.Objects[1].Error = error;
    station.ObjectChanged(1);
  }

  testing::TempDir dir;
  Station station{dir.Path("Ini.ini"), dir.Path("journal.log")};
  HistorySettings settings{dir.Path("history.sqlite"), 90};
  std::atomic<std::int64_t> now{kStartMs};
  std::vector<std::string> reports;
};

TEST_F(HistoryRecorderTest, KeepsOnlyRealChangesAndARenamedRecordAnew) {
  auto recorder = StartRecorder();
  SetLamp(true);
  ++now;
  SetLamp(true);  // repainted, not changed
  station.ObjectChanged(2);
  station.plan.Modules[1].Warning = true;
  station.Markers().DrawModuleMarkers(1);
  Written(*recorder);
  const std::string t = std::to_string(kStartMs);
  EXPECT_EQ(Changes(settings.file),
            (std::vector<std::string>{t + " O1 7 Lamp 1",
                                      std::to_string(kStartMs + 1) + " M1 1 Hall 4"}));

  // The file read again names the lamp anew; the other object is as it was.
  WriteObjects("Porch lamp");
  station.Reload();
  Written(*recorder);
  // The reload cleared the module's warning too; the other object is as it was.
  const std::string t1 = std::to_string(kStartMs + 1);
  EXPECT_EQ(Changes(settings.file),
            (std::vector<std::string>{t + " O1 7 Lamp 1", t1 + " M1 1 Hall 4", t1 + " M1 1 Hall 0",
                                      t1 + " O1 7 Porch lamp 0"}));
  EXPECT_EQ(Rows(settings.file, "SELECT kind || position || ' ' || name FROM records ORDER BY id"),
            (std::vector<std::string>{"O1 Lamp", "M1 Hall", "O1 Porch lamp"}));
  EXPECT_TRUE(reports.empty());
}

// A start writes what differs from the flags stored last, and nothing for what does not.
TEST_F(HistoryRecorderTest, ARestartWritesOnlyWhatChangedMeanwhile) {
  auto recorder = StartRecorder();
  SetLamp(true, true);
  recorder.reset();
  now += 60'000;
  recorder = StartRecorder();
  recorder.reset();
  now += 60'000;
  station.plan.Objects[2].On = true;  // changed while the program was not watching
  recorder = StartRecorder();
  recorder.reset();
  EXPECT_EQ(Changes(settings.file),
            (std::vector<std::string>{std::to_string(kStartMs) + " O1 7 Lamp 3",
                                      std::to_string(kStartMs + 120'000) + " O2 8 Насос 1"}));
  EXPECT_EQ(Rows(settings.file, "SELECT what || ' ' || time_ms FROM events ORDER BY rowid"),
            (std::vector<std::string>{std::string("start ") + std::to_string(kStartMs),
                                      std::string("end ") + std::to_string(kStartMs),
                                      std::string("start ") + std::to_string(kStartMs + 60'000),
                                      std::string("end ") + std::to_string(kStartMs + 60'000),
                                      std::string("start ") + std::to_string(kStartMs + 120'000),
                                      std::string("end ") + std::to_string(kStartMs + 120'000)}));
  EXPECT_EQ(Rows(settings.file, "SELECT detail FROM events LIMIT 1")[0].rfind("Kvortel ", 0), 0U);
}

// 1,000 entries go to the writer at once; fewer wait for the second's timer.
TEST_F(HistoryRecorderTest, ABatchGoesAtAThousandEntriesOrWithTheSecond) {
  auto recorder = StartRecorder();
  recorder->Writer().Flush();
  const std::int64_t startEntries = testing::Count(settings.file, "events");
  for (int i = 0; i < static_cast<int>(HistoryRecorder::kBatchLimit); ++i) SetLamp(i % 2 == 0);
  recorder->Writer().Flush();  // no event loop ran: only the full batch was handed over
  EXPECT_EQ(startEntries, 1);
  EXPECT_EQ(testing::Count(settings.file, "changes"), 1000);
  SetLamp(true);
  recorder->Writer().Flush();
  EXPECT_EQ(testing::Count(settings.file, "changes"), 1000);
  EXPECT_TRUE(SpinUntil([&] {
    recorder->Writer().Flush();
    return testing::Count(settings.file, "changes") == 1001;
  }));
}

// Frames in and out and failed scripts, per minute, over a real line.
TEST_F(HistoryRecorderTest, CountsEachMinutesFramesAndScriptErrors) {
  testing::PseudoTerminal line;
  station.OpenLineAtStart(line.SlaveName(), 12);
  auto recorder = StartRecorder();
  const std::string pong = BuildFrame(35, 5, "PONG");
  std::string read;
  const auto exchange = [&](const std::string& text, bool answered) {
    line.Write(BuildFrame(35, 5, text));
    if (answered) {
      ASSERT_TRUE(SpinUntil([&] {
        read += line.Read(1, 1ms);
        return read.size() >= pong.size();
      }));
      EXPECT_EQ(read, pong);
      read.clear();
    }
  };
  exchange("PING", true);
  exchange("PING", true);
  now += 30'000;  // the next minute
  exchange("BAD", false);
  exchange("PING", true);
  Written(*recorder);
  const std::string first = std::to_string(kStartMs - 40'000);
  const std::string next = std::to_string(kStartMs + 20'000);
  EXPECT_EQ(Rows(settings.file,
                 "SELECT minute_ms || ' ' || frames_in || ' ' || frames_out || ' ' "
                 "|| script_errors FROM minutes ORDER BY minute_ms"),
            (std::vector<std::string>{first + " 2 2 0", next + " 2 1 1"}));
}

TEST_F(HistoryRecorderTest, TheLinesLossAndReopeningAreEvents) {
  auto line = std::make_unique<testing::PseudoTerminal>();
  const std::string device = dir.Path("line");
  std::filesystem::create_symlink(line->SlaveName(), device);
  station.OpenLineAtStart(device, 12);
  auto recorder = StartRecorder();
  line.reset();
  std::filesystem::remove(device);
  ASSERT_TRUE(SpinUntil([&] {
    Written(*recorder);
    return testing::Count(settings.file, "events") == 2;
  }));
  line = std::make_unique<testing::PseudoTerminal>();
  std::filesystem::create_symlink(line->SlaveName(), device);
  ASSERT_TRUE(SpinUntil(
      [&] {
        Written(*recorder);
        return testing::Count(settings.file, "events") == 3;
      },
      15000));
  EXPECT_EQ(Rows(settings.file, "SELECT what || ': ' || detail FROM events WHERE rowid > 1"),
            (std::vector<std::string>{"line lost: Потеряна связь с COM-портом, порт закрыт",
                                      std::string("line reopened: ") + device}));
}

// After an outage the file rejoins the station: the lamp switched off (its error cleared) while
// another program held the file is written off once writing works again, its error span ends, and
// its next "on" is written too. Before,
// the writer kept comparing with what it had last written: the file showed the lamp on, and the
// next "on" was taken for no change.
TEST_F(HistoryRecorderTest, AfterAnOutageTheFileRejoinsTheStation) {
  auto recorder = StartRecorder();
  SetLamp(true, true);
  Written(*recorder);
  {
    SqliteDatabase other(settings.file, SqliteDatabase::Mode::kReadWriteCreate);
    other.Exec("BEGIN IMMEDIATE");
    SetLamp(false);
    Written(*recorder);
    other.Exec("ROLLBACK");
  }
  station.plan.Objects[2].On = true;  // the next batch, which takes the file up again
  station.ObjectChanged(2);
  Written(*recorder);
  Written(*recorder);
  SetLamp(true);
  Written(*recorder);
  const std::string t = std::to_string(kStartMs);
  EXPECT_EQ(Changes(settings.file),
            (std::vector<std::string>{t + " O1 7 Lamp 3", t + " O2 8 Насос 1", t + " O1 7 Lamp 0",
                                      t + " O1 7 Lamp 1"}));
  // The error cleared meanwhile is no longer open on the page's problems.
  EXPECT_EQ(Rows(settings.file, "SELECT ifnull(end_ms, 'open') FROM problems"),
            std::vector<std::string>{t});
}

// A history file removed under the running program (to start afresh) is noticed within a second
// and told once; a new one is started at its path with every record's state, not only what
// changes from then on. Before, the writer went on writing into the removed file.
TEST_F(HistoryRecorderTest, ARemovedFileIsNoticedAndStartedAgain) {
  auto recorder = StartRecorder();
  SetLamp(true);
  Written(*recorder);
  for (const char* ending : {"", "-wal", "-shm"}) std::filesystem::remove(settings.file + ending);
  ASSERT_TRUE(SpinUntil([&] { return !reports.empty(); }, 5000));
  EXPECT_EQ(reports, std::vector<std::string>{"History '" + settings.file +
                                              "': the file was removed; a new one is started at "
                                              "its path"});
  station.plan.Objects[2].On = true;
  station.ObjectChanged(2);
  Written(*recorder);
  Written(*recorder);
  const std::string t = std::to_string(kStartMs);
  EXPECT_EQ(Changes(settings.file),
            (std::vector<std::string>{t + " O2 8 Насос 1", t + " O1 7 Lamp 1"}));
  EXPECT_EQ(reports.size(), 1U);
}

// The writer's failure comes to the station's thread once, in the log's encoding, even when it
// comes as the recorder ends.
TEST_F(HistoryRecorderTest, AFailureIsToldOnceOnTheStationsThread) {
  settings.file = dir.Path("Ini.ini") + "/history.sqlite";  // below a file: cannot be opened
  std::vector<std::thread::id> threads;
  auto recorder = std::make_unique<HistoryRecorder>(
      station, settings,
      [&](const std::string& text) {
        reports.push_back(text);
        threads.push_back(std::this_thread::get_id());
      },
      [this] { return now.load(); });
  recorder->Start();
  SetLamp(true);
  Written(*recorder);
  SetLamp(false);
  recorder.reset();
  ASSERT_EQ(reports.size(), 1U);
  EXPECT_EQ(reports[0], std::string("History '") + settings.file +
                            "': cannot open: unable to open database file; the history is not "
                            "written until this is fixed");
  EXPECT_EQ(threads, std::vector<std::thread::id>{std::this_thread::get_id()});
}

}  // namespace
}  // namespace kvortel
