#include "web/WebRefusalLog.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kvortel {
namespace {

// However many refusals come from however many addresses, a minute costs the journal a bounded
// number of lines: an address's first refusal at once, its others as one count at the minute's
// end, and the addresses beyond the listed ones together.
TEST(WebRefusalLogTest, AMinuteOfRefusalsIsABoundedSummary) {
  std::vector<std::string> lines;
  WebRefusalLog log([&](const std::string& line) { lines.push_back(line); });
  for (int i = 0; i < 50; ++i) log.Refused("10.0.0.1", "anna");
  log.Refused("10.0.0.2", "bob");
  EXPECT_EQ(lines, (std::vector<std::string>{"Web: sign-in refused for anna from 10.0.0.1",
                                             "Web: sign-in refused for bob from 10.0.0.2"}));
  for (int address = 0; address < 1000; ++address) {
    for (int i = 0; i < 3; ++i) log.Refused("10.1." + std::to_string(address), "x");
  }
  EXPECT_EQ(lines.size(), WebRefusalLog::kListed);
  lines.clear();
  log.Flush();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front(), "Web: 49 more sign-ins refused from 10.0.0.1 in the last minute");
  EXPECT_LE(lines.size(), WebRefusalLog::kListed + 1);
  std::size_t counted = 0;
  for (const std::string& line : lines) counted += std::stoul(line.substr(5));
  EXPECT_EQ(counted, 49 + 8 * 2 + (1000 - 8) * 3u);
  EXPECT_NE(lines.back().find("from other addresses"), std::string::npos) << lines.back();
  // A new minute tells an address's first refusal at once again.
  lines.clear();
  log.Flush();
  EXPECT_TRUE(lines.empty());
  log.Refused("10.0.0.1", "anna");
  EXPECT_EQ(lines, std::vector<std::string>{"Web: sign-in refused for anna from 10.0.0.1"});
}

}  // namespace
}  // namespace kvortel
