/*
 * Compares two ways of running the same script lines: the prepared index and a plain evaluation of
 * each line. Seeded random lines, frames and seconds go to both, and the outcomes must be equal,
 * errors included. Counters then check that the random material was varied enough to mean
 * something.
 */
#include "automation/ScriptIndex.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "support/AutomationFakes.h"
#include "support/ScriptRuns.h"

namespace kvortel {
namespace {

using namespace testing;

// Picks from small vocabularies, so that random lines and frames meet often: matching and
// mismatching events, seconds, negations, unlisted words, conversion errors, lines that never run.
class RandomScripts {
 public:
  // The seed alone fixes the sequence of picks, so a failing seed named in the message can be run
  // again.
  explicit RandomScripts(unsigned seed) : random_(seed) {}

  std::string Line(int number) {
    // Repeated entries are weights: four in six lines have the usual form, one has no "#" and one
    // starts with it, which leaves its condition list empty.
    static const std::vector<std::string> kShapes = {"#", "#", "#", "#", "", "#first"};
    std::string conditions;
    const int items = Pick(5);
    for (int i = 0; i < items; ++i) {
      if (i > 0) conditions += ';';
      conditions += Item();
    }
    const std::string& shape = kShapes[Pick(kShapes.size())];
    if (shape == "#first") return "#" + conditions + "#A" + std::to_string(number);
    if (shape.empty()) return conditions;
    return conditions + "#A" + std::to_string(number) + ";do 1:x";
  }

  TCMD Frame() {
    // 255 and 256 lie on both sides of the 8-bit limit, and 256 also occurs among the numbers in
    // the conditions.
    static const std::vector<std::uint16_t> kAddresses = {0, 1, 2, 255, 256};
    TCMD frame;
    frame.Symbol = '#';
    frame.Address = kAddresses[Pick(kAddresses.size())];
    frame.Text = Text();
    return frame;
  }

  // Seconds 0 to 3, the range that most of the numbers in the items fall into.
  int Second() { return static_cast<int>(Pick(4)); }

 private:
  // The count must be at least 1: with 0, count - 1 would wrap to the largest value.
  std::size_t Pick(std::size_t count) {
    return std::uniform_int_distribution<std::size_t>(0, count - 1)(random_);
  }

  std::string Text() {
    static const std::vector<std::string> kTexts = {"a", "b", "", "a:b", "status:100"};
    return kTexts[Pick(kTexts.size())];
  }

  std::string Item() {
    static const std::vector<std::string> kWords = {"time", "event", "!time", "!event",
                                                    "tme",  "!x",    "",      "!"};
    static const std::vector<std::string> kNumbers = {"0",     "1", "2",  "3",   "-1",
                                                      "65537", "x", "$2", "0x1", "256"};
    const std::string& word = kWords[Pick(kWords.size())];
    const std::string& number = kNumbers[Pick(kNumbers.size())];
    if (word.find("time") != std::string::npos) {
      // One time in eight the hour is "a", which cannot be converted.
      return word + " " + (Pick(8) == 0 ? "a" : "0") + ":0:" + number;
    }
    if (word.find("event") != std::string::npos) {
      // One event in ten has no number before its text, so "event a" and the like occur too.
      return word + " " + (Pick(10) == 0 ? Text() : number + ":" + Text());
    }
    return word;
  }

  std::mt19937 random_;
};

TEST(ScriptIndexTest, RunsExactlyTheLinesThatThePlainEvaluationRuns) {
  Crc16 crc;
  crc.CrcInitTable(kWordHashPolynomial);
  auto plan = std::make_unique<Plan>();
  FakeClock clock;
  int runsWithLines = 0, runsWithErrors = 0;
  for (unsigned seed = 1; seed <= 300; ++seed) {
    RandomScripts random(seed);
    // Seeds divisible by 40 use 256 lines, the others 0 to 11. The plan is reused, so old lines
    // remain beyond a smaller count and must not run.
    const auto count = static_cast<std::uint16_t>(seed % 40 == 0 ? 256 : seed % 12);
    for (int i = 1; i <= count; ++i) plan->ActionScripts[i].Text = random.Line(i);
    ScriptIndex index;
    index.Prepare(plan->ActionScripts, count, crc);
    for (int run = 0; run < 40; ++run) {
      const TCMD frame = random.Frame();
      clock.second = random.Second();
      const RunOutcome plain = PlainRun(plan->ActionScripts, count, crc, frame, clock);
      ASSERT_EQ(IndexedRun(index, frame, clock), plain)
          << "seed " << seed << ", frame " << frame.Address << ":" << frame.Text << ", second "
          << clock.second;
      // A run counts here if its first entry is not an error, and below if its last one is; a run
      // that stops after some lines counts in both.
      runsWithLines += !plain.empty() && plain.front().rfind("error", 0) != 0;
      runsWithErrors += !plain.empty() && plain.back().rfind("error", 0) == 0;
    }
  }
  // The vocabulary must keep both kinds of runs common, or the comparison proves little.
  EXPECT_GT(runsWithLines, 2000);
  EXPECT_GT(runsWithErrors, 1000);
}

}  // namespace
}  // namespace kvortel
