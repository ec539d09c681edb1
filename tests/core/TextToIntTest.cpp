/*
 * Checks the conversion of text to a signed 32-bit number, in decimal or in hexadecimal with a
 * "$", "x" or "0x" prefix. One table drives both outcomes of the raising form; a shorter test
 * covers the form that returns no value instead.
 */
#include "core/TextToInt.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "core/Error.h"

namespace kvortel {
namespace {

struct Conversion {
  std::string text;
  std::optional<std::int32_t> value;  // none: a conversion error
};

// The sign comes before the prefix and counts towards the range: "-$80000000" is the lowest value
// and fits, while "$80000000" is one past the highest and fails. Leading spaces are skipped, but a
// tab or a trailing space is an error.
const Conversion kConversions[] = {
    // decimal, signs, leading blanks
    Conversion{"0", 0}, Conversion{"300", 300}, Conversion{"+7", 7}, Conversion{"-5", -5},
    Conversion{"  42", 42}, Conversion{"-0", 0}, Conversion{"007", 7},
    // every hexadecimal form, with signs
    Conversion{"$1F", 31}, Conversion{"x10", 16}, Conversion{"X10", 16}, Conversion{"0x40", 64},
    Conversion{"0XfF", 255}, Conversion{"-$10", -16}, Conversion{" +0x7FFFFFFF", 2147483647},
    // the limits of 32 bits
    Conversion{"2147483647", 2147483647}, Conversion{"-2147483648", -2147483648},
    Conversion{"-$80000000", -2147483648}, Conversion{"2147483648", std::nullopt},
    Conversion{"$80000000", std::nullopt}, Conversion{"99999999999999999999", std::nullopt},
    // empty, blanks, signs and prefixes without digits, trailing text
    Conversion{"", std::nullopt}, Conversion{"   ", std::nullopt}, Conversion{"12 ", std::nullopt},
    Conversion{"1 2", std::nullopt}, Conversion{"+", std::nullopt}, Conversion{"-", std::nullopt},
    Conversion{"$", std::nullopt}, Conversion{"0x", std::nullopt}, Conversion{"12a", std::nullopt},
    Conversion{"$G", std::nullopt}, Conversion{"\t5", std::nullopt},
    Conversion{"1.5", std::nullopt}, Conversion{"--1", std::nullopt},
    Conversion{"0x-1", std::nullopt}};

TEST(TextToIntTest, ConvertsOrNamesTheText) {
  for (const Conversion& c : kConversions) {
    SCOPED_TRACE("'" + c.text + "'");
    if (c.value) {
      EXPECT_EQ(TextToInt(c.text), *c.value);
      continue;
    }
    try {
      TextToInt(c.text);
      ADD_FAILURE() << "no error";
    } catch (const Error& error) {
      // The message quotes the text unchanged, with its blanks and signs.
      EXPECT_EQ(std::string(error.what()), "'" + c.text + "' is not a valid integer value");
    }
  }
}

TEST(TryTextToIntTest, GivesNoValueInsteadOfRaising) {
  EXPECT_EQ(TryTextToInt("abc"), std::nullopt);
  EXPECT_EQ(TryTextToInt("$FF"), 255);
}

}  // namespace
}  // namespace kvortel
