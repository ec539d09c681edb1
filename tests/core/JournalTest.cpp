#include "core/Journal.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/Error.h"
#include "support/ChildProcess.h"
#include "support/FileSizeLimit.h"
#include "support/TempDir.h"

namespace kvortel {
namespace {

using testing::TempDir;

// The texts of the journal's lines; a line without its time stamp and tab (a torn line) is
// returned whole, marked.
std::vector<std::string> TextsOf(const std::string& journal) {
  std::vector<std::string> texts;
  for (std::size_t at = 0; at < journal.size();) {
    const std::size_t end = journal.find('\n', at);
    const std::string line = journal.substr(at, end - at);
    const bool stamped = line.size() >= 24 && line.find('\t') == 23 && line[4] == '-';
    texts.push_back(stamped ? line.substr(24) : "torn: " + line);
    at = end == std::string::npos ? journal.size() : end + 1;
  }
  return texts;
}

// Frame texts may hold any byte; each log line must stay one journal line that reads back.
TEST(JournalTest, EachLogLineIsOneEscapedJournalLine) {
  const struct {
    std::string line;
    std::string written;
  } cases[] = {
      {"# 5 146 5 ALARM", "# 5 146 5 ALARM"},
      {"a\nb\rc", "a\\x0Ab\\x0Dc"},
      {std::string("\0\t\x1F\x7F", 4), "\\x00\\x09\\x1F\\x7F"},
      {"C:\\x41\\", "C:\\\\x41\\\\"},          // an escape in the text is not taken for one
      {" ~#\x80\xCF\xFF", " ~#\x80\xCF\xFF"},  // CP1251 letters and blanks stay as they are
      {"", ""},
  };
  TempDir dir;
  Journal journal;
  journal.Open(dir.Path("journal.log"));
  std::string expected;
  for (const auto& c : cases) {
    journal.Write(c.line);
    expected += c.written + "\n";
  }
  std::string written;
  const std::string file = dir.Read("journal.log");
  for (std::size_t at = 0; at < file.size();) {
    const std::size_t end = file.find('\n', at);
    ASSERT_EQ(file.find('\t', at), at + 23) << "a time stamp and a tab start each line";
    written += file.substr(at + 24, end + 1 - (at + 24));
    at = end + 1;
  }
  EXPECT_EQ(written, expected);
}

// A full disk (here a file size limit, which also binds root) is reported once however many lines
// fail, and again only after a line has been written in between. The line cut short by the
// failure is taken back, and writing resumes when there is room again.
TEST(JournalTest, AFullDiskIsReportedOnceAndWritingResumes) {
  TempDir dir;
  const std::string file = dir.Path("journal.log");
  const std::string diskFull = "Journal '" + file + "': Disk full";
  Journal journal;
  std::vector<std::string> reports;
  journal.SetOnFailure([&](const std::string& text) {
    reports.push_back(text);
    journal.Write(text);  // as the window does: the report is logged, and so journaled
  });
  journal.Open(file);
  journal.Write("before");
  const auto roomForPartOfALine = [&] { return std::filesystem::file_size(file) + 10; };
  {
    const testing::FileSizeLimit limit(roomForPartOfALine());
    for (int i = 0; i < 50; ++i) journal.Write("lost " + std::to_string(i));
  }
  EXPECT_EQ(reports, std::vector<std::string>{diskFull});
  journal.Write("after");
  {
    const testing::FileSizeLimit limit(roomForPartOfALine());
    journal.Write("lost again");
  }
  EXPECT_EQ(reports, (std::vector<std::string>{diskFull, diskFull}));
  journal.Write("last");
  EXPECT_EQ(TextsOf(dir.Read("journal.log")),
            (std::vector<std::string>{"before", "after", "last"}));
}

// Batched, lines reach the file at the flush the journal asked for, or at once when a batch grows
// large; a batch cut by a full disk keeps its whole lines and takes back the one it was cut in.
TEST(JournalTest, BatchedLinesReachTheFileTogetherAndWholeOnly) {
  TempDir dir;
  const std::string file = dir.Path("journal.log");
  Journal journal;
  int scheduled = 0;
  std::vector<std::string> reports;
  journal.SetBatching([&] { ++scheduled; });
  journal.SetOnFailure([&](const std::string& text) { reports.push_back(text); });
  journal.Open(file);
  journal.Write("one");
  journal.Write("two");
  EXPECT_EQ(dir.Read("journal.log"), "");
  EXPECT_EQ(scheduled, 1);
  journal.Flush();
  EXPECT_EQ(TextsOf(dir.Read("journal.log")), (std::vector<std::string>{"one", "two"}));

  const std::string big(Journal::kBatchBytes / 2, 'b');
  journal.Write(big);
  journal.Write(big);  // the batch is full: written without waiting for the flush
  EXPECT_EQ(TextsOf(dir.Read("journal.log")), (std::vector<std::string>{"one", "two", big, big}));
  EXPECT_EQ(scheduled, 2);

  std::filesystem::resize_file(file, 0);
  journal.Write("kept");
  journal.Write("cut in this line");
  journal.Write("lost");
  {
    const testing::FileSizeLimit limit(24 + 5 + 24 + 4);
    journal.Flush();
  }
  EXPECT_EQ(TextsOf(dir.Read("journal.log")), std::vector<std::string>{"kept"});
  EXPECT_EQ(reports, std::vector<std::string>{"Journal '" + file + "': Disk full"});
}

// A journal in a folder that cannot be written: opening raises the report, the writes that follow
// add none, and the file is created by the first write after the folder becomes writable.
TEST(JournalTest, AFileThatCannotBeCreatedIsTriedAgainAtEachWrite) {
  TempDir dir;
  const std::filesystem::path folder = dir.Root() / "logs";
  const std::string file = (folder / "journal.log").string();
  std::filesystem::create_directory(folder);
  ::chmod(dir.Root().c_str(), 0711);  // the unprivileged child passes through to the folder
  ::chmod(folder.c_str(), 0555);
  if (::geteuid() == 0) {
    ASSERT_EQ(::chown(folder.c_str(), testing::kUnprivilegedId, testing::kUnprivilegedId), 0);
  }
  const std::string outcome = testing::RunInChild(
      [&] {
        Journal journal;
        int reports = 0;
        journal.SetOnFailure([&](const std::string&) { ++reports; });
        std::string opened = "opened";
        try {
          journal.Open(file);
        } catch (const Error& error) {
          opened = error.what();
        }
        for (int i = 0; i < 50; ++i) journal.Write("lost");
        ::chmod(folder.c_str(), 0755);
        journal.Write("after");
        return opened + ", " + std::to_string(reports) + " reports";
      },
      true);
  EXPECT_EQ(outcome, "Journal '" + file + "': File access denied, 0 reports");
  EXPECT_EQ(TextsOf(dir.Read("logs/journal.log")), std::vector<std::string>{"after"});
}

// logrotate moves the file away and the program reopens its name: the lines gathered before go
// to the moved file, the lines after to a new one, and none is lost or written twice. A name
// that cannot be opened at that moment is reported once and tried again at each write.
TEST(JournalTest, ReopeningAfterARotationStartsANewFile) {
  TempDir dir;
  const std::string file = dir.Path("journal.log");
  Journal journal;
  std::vector<std::string> reports;
  journal.SetOnFailure([&](const std::string& text) { reports.push_back(text); });
  journal.SetBatching([] {});
  journal.Open(file);
  journal.Write("written");
  journal.Flush();
  journal.Write("gathered");
  std::filesystem::rename(file, dir.Path("journal.log.1"));
  journal.Reopen();
  journal.Write("after");
  journal.Flush();
  EXPECT_EQ(TextsOf(dir.Read("journal.log.1")), (std::vector<std::string>{"written", "gathered"}));
  EXPECT_EQ(TextsOf(dir.Read("journal.log")), std::vector<std::string>{"after"});

  std::filesystem::rename(file, dir.Path("journal.log.2"));
  std::filesystem::create_directory(file);  // in the way of the new file
  journal.Reopen();
  journal.Write("lost");
  journal.Flush();
  EXPECT_EQ(reports, std::vector<std::string>{"Journal '" + file + "': File access denied"});
  std::filesystem::remove(file);
  journal.Write("resumed");
  journal.Flush();
  EXPECT_EQ(TextsOf(dir.Read("journal.log")), std::vector<std::string>{"resumed"});
  EXPECT_EQ(TextsOf(dir.Read("journal.log.2")), std::vector<std::string>{"after"});
  EXPECT_EQ(reports.size(), 1U);
}

}  // namespace
}  // namespace kvortel
