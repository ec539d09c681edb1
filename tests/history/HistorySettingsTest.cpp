/*
 * Checks where the history file is placed and how many days are read for it, by writing each
 * configuration to Ini.ini in a temporary folder and reading it back through IniFile. One test
 * walks a table of accepted settings, the other expects an Error with its exact text.
 */
#include "history/HistorySettings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/Error.h"
#include "support/TempDir.h"

namespace kvortel {
namespace {

TEST(HistorySettingsTest, TheFileAndItsDays) {
  testing::TempDir dir;
  const std::string folder = dir.Root().string();
  // A relative journal path starts from the current folder, but a relative history File from the
  // configuration's folder, so the expected paths need both.
  const std::string cwd = std::filesystem::current_path().string();
  struct Case {
    const char* what;
    std::string ini;
    std::string journalOverride;
    std::string file;
    int days;
  };
  // A missing File falls back to the journal's folder, while an empty one turns the history off,
  // with Days=3 still read. Empty Days gives 90, as if missing.
  const Case cases[] = {
      {"beside --log's journal", "", "/var/log/kvortel/journal.log",
       "/var/log/kvortel/history.sqlite", 90},
      {"beside [Log] File", "[Log]\r\nFile=/srv/house/j.log\r\n", "", "/srv/house/history.sqlite",
       90},
      {"beside a journal named from the current folder", "[Log]\r\nFile=logs/j.log\r\n", "",
       cwd + "/logs/history.sqlite", 90},
      {"without a journal, beside the configuration", "", "", folder + "/history.sqlite", 90},
      {"a File of its own, from the configuration's folder",
       "[History]\r\nFile=data/h.sqlite\r\nDays=7\r\n", "/var/log/j.log", folder + "/data/h.sqlite",
       7},
      {"an absolute File", "[History]\r\nFile=/srv/h.sqlite\r\n", "", "/srv/h.sqlite", 90},
      {"off", "[History]\r\nFile=\r\nDays=3\r\n", "/var/log/j.log", "", 3},
      {"Days left empty", "[History]\r\nDays=\r\n", "/j.log", "/history.sqlite", 90},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    dir.Write("Ini.ini", c.ini);
    const HistorySettings settings =
        ReadHistorySettings(IniFile(dir.Path("Ini.ini")), c.journalOverride);
    EXPECT_EQ(settings.file, c.file);
    EXPECT_EQ(settings.Enabled(), !c.file.empty());
    EXPECT_EQ(settings.days, c.days);
    // The path alone must agree with the full settings, also when it is empty.
    EXPECT_EQ(HistoryFile(IniFile(dir.Path("Ini.ini")), c.journalOverride), c.file);
  }
}

TEST(HistorySettingsTest, DaysThatAreNoNumberOfDaysAreRefused) {
  testing::TempDir dir;
  // 0 is just below the least allowed, and "12d" must not pass as 12.
  for (const char* days : {"0", "-5", "ninety", "12d"}) {
    SCOPED_TRACE(days);
    dir.Write("Ini.ini", std::string("[History]\r\nDays=") + days + "\r\n");
    try {
      ReadHistorySettings(IniFile(dir.Path("Ini.ini")), "");
      // Without this, a value that throws nothing would let the test pass.
      ADD_FAILURE() << "accepted";
    } catch (const Error& error) {
      EXPECT_EQ(std::string(error.what()),
                std::string("History: Days '") + days + "' is not a number of days from 1");
    }
  }
}

}  // namespace
}  // namespace kvortel
