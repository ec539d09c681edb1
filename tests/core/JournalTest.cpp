#include "core/Journal.h"

#include <gtest/gtest.h>

#include <string>

#include "support/TempDir.h"

namespace kvortel {
namespace {

using testing::TempDir;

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

}  // namespace
}  // namespace kvortel
