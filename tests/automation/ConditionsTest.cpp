#include "automation/Conditions.h"

#include <gtest/gtest.h>

#include <string>

#include "core/Error.h"
#include "support/AutomationFakes.h"

namespace kvortel {
namespace {

using testing::FakeClock;

class ConditionsTest : public ::testing::Test {
 protected:
  ConditionsTest() { crc.CrcInitTable(kWordHashPolynomial); }

  // "true", "false" or the error text.
  std::string Outcome(const std::string& list) {
    try {
      return EvaluateConditions(list, crc, frame, clock) ? "true" : "false";
    } catch (const Error& error) {
      return error.what();
    }
  }

  Crc16 crc;
  TCMD frame{'#', 5, 0, 2, "ON"};
  FakeClock clock;
};

TEST_F(ConditionsTest, ListValues) {
  clock.second = 30;
  const struct {
    const char* list;
    const char* outcome;
  } cases[] = {
      {"", "false"},
      {"foo;bar", "false"},
      {"event 5:ON", "true"},
      {"event 5:on", "false"},
      {"event 6:ON", "false"},
      {"event 261:ON", "false"},
      {"!event 5:ON", "false"},
      {"Event 5:ON", "false"},           // a different word, a different hash
      {"event 6:X;event 5:ON", "true"},  // the last listed item decides
      {"event 5:ON;event 6:X", "false"},
      {"event 5:ON;!foo", "false"},  // a negated unlisted word inverts the value
      {"event 6:X;!foo", "true"},
      {"!foo", "true"},
      {"! time", "true"},       // the word "!" is empty once its "!" goes
      {"event 5:ON;", "true"},  // a trailing ";" adds no item
      {"event 5:ON;;", "true"},
      {"event 5:ON; !foo", "true"},  // an item starting with a blank has no word
      {"time 0:0:30", "true"},
      {"time 23:59:30;event 5:ON", "true"},
      {"time 0:0:31", "false"},
      {"time 0:0:65566", "true"},  // seconds compare in 16 bits
      {"time 0:0:30;event 6:X", "false"},
      {"event x:1;event 5:ON", "'x' is not a valid integer value"},  // no short cut
      {"event 5:ON;time 12:00", "'' is not a valid integer value"},
      {"time 0:0:30:1", "'30:1' is not a valid integer value"},
      {"time 1:2:3 ", "'3 ' is not a valid integer value"},
      {"time x:y:z", "'x' is not a valid integer value"},
      {"time 1:y:z", "'y' is not a valid integer value"},
      {"event 5", "'' is not a valid integer value"},
      {"!event ON", "'' is not a valid integer value"},
  };
  for (const auto& c : cases) EXPECT_EQ(Outcome(c.list), c.outcome) << c.list;
}

TEST_F(ConditionsTest, FrameConditionComparesAddressAndWholeText) {
  frame = {'#', 0, 0, 0, ""};
  EXPECT_TRUE(FrameCondition("0:", frame));  // before any frame
  frame = {'#', 7, 0, 9, "a:b c d"};
  EXPECT_TRUE(FrameCondition("7:a:b c d", frame));
  EXPECT_TRUE(FrameCondition(" +7:a:b c d", frame));
  EXPECT_FALSE(FrameCondition("7:a:b c", frame));
  EXPECT_FALSE(FrameCondition("-249:a:b c d", frame));
  EXPECT_THROW(FrameCondition("7 :x", frame), Error);
}

TEST_F(ConditionsTest, TimeConditionHoldsInThatSecondOfEveryMinute) {
  for (int second = 0; second < 60; ++second) {
    clock.second = second;
    EXPECT_EQ(TimeCondition("12:00:30", clock), second == 30);
  }
  EXPECT_THROW(TimeCondition("12:00", clock), Error);
}

TEST_F(ConditionsTest, APreparedListRaisesAtEveryEvaluation) {
  const ConditionList list("event 5:ON;time a:0:0", crc);
  for (int run = 0; run < 3; ++run) EXPECT_THROW(list.Evaluate(frame, clock), Error);
}

// Words are recognised by their hash alone: another word with the hash of "event" is "event".
TEST_F(ConditionsTest, AnyWordWithTheSameHashActsTheSame) {
  std::string twin;
  for (char a = 'a'; a <= 'z' && twin.empty(); ++a) {
    for (char b = 'a'; b <= 'z' && twin.empty(); ++b) {
      for (char c = 'a'; c <= 'z' && twin.empty(); ++c) {
        for (char d = 'a'; d <= 'z' && twin.empty(); ++d) {
          for (char e = 'a'; e <= 'z'; ++e) {
            const std::string word{a, b, c, d, e};
            if (word != "event" && crc.WordHash(word) == crc.WordHash("event")) {
              twin = word;
              break;
            }
          }
        }
      }
    }
  }
  ASSERT_FALSE(twin.empty());
  EXPECT_EQ(Outcome(twin + " 5:ON"), "true") << twin;
}

}  // namespace
}  // namespace kvortel
