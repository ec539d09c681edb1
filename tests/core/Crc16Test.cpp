/*
 * Fixes the numbers of the CRC by which the script engine recognises its words. Table entries,
 * worked values and word hashes are compared with constants, and the table form is checked against
 * the bitwise CrcOfText on random input. The table must be built before hashing: the fixture does
 * so, and the last test shows what happens otherwise.
 */
#include "core/Crc16.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace kvortel {
namespace {

class Crc16Test : public ::testing::Test {
 protected:
  Crc16Test() { crc.CrcInitTable(kWordHashPolynomial); }
  Crc16 crc;
};

TEST_F(Crc16Test, TableHoldsTheKnownEntries) {
  // Entries combine by XOR: entry 3 is entry 1 with entry 2, 0x0248 ^ 0x0490 = 0x06D8.
  const std::uint32_t first[] = {0x0000, 0x0248, 0x0490, 0x06D8, 0x0920,
                                 0x0B68, 0x0DB0, 0x0FF8, 0x1240};
  for (std::size_t i = 0; i < std::size(first); ++i) EXPECT_EQ(crc.CrcTable()[i], first[i]) << i;
  EXPECT_EQ(crc.CrcTable()[0x80], 0x2648U);
  EXPECT_EQ(crc.CrcTable()[0xFF], 0xC470U);
  for (const std::uint32_t entry : crc.CrcTable()) EXPECT_EQ(entry % 8, 0U);
}

TEST_F(Crc16Test, WorkedValues) {
  EXPECT_EQ(crc.CrcUpdate("abc", 0), 0xA6A0);
  EXPECT_EQ(crc.CrcUpdate("123456789", 0), 0xDAA0);
  EXPECT_EQ(crc.CrcUpdate("a", 0), 0xD948);
  // WordHash is not simply CrcUpdate from 0: the same letter gives 0xD848 here and 0xD948 above.
  EXPECT_EQ(crc.WordHash("a"), 0xD848);
  EXPECT_EQ(crc.WordHash("abc"), 0x7310);
  EXPECT_EQ(crc.WordHash(""), 0);
  // With no text the start value comes back, cut to its low 16 bits.
  EXPECT_EQ(crc.CrcUpdate("", 0x12345), 0x2345);
}

// The script engine recognises its words by these numbers.
TEST_F(Crc16Test, ScriptWordsHashToTheirValues) {
  const std::pair<const char*, std::uint16_t> words[] = {
      {"time", 6528},     {"event", 28080},      {"warning_off", 3424}, {"error_off", 5120},
      {"message", 5392},  {"mes", 7336},         {"on_off", 10936},     {"error_on", 15784},
      {"reply", 16856},   {"warning_on", 20880}, {"on_on", 26384},      {"do", 30320},
      {"function", 40416}};
  for (const auto& [word, hash] : words) EXPECT_EQ(crc.WordHash(word), hash) << word;
}

TEST_F(Crc16Test, HashIsByteExact) {
  EXPECT_NE(crc.WordHash("time"), crc.WordHash("Time"));
  EXPECT_NE(crc.WordHash("time"), crc.WordHash("time "));
  // The explicit length keeps the zero byte, which must count like any other.
  EXPECT_NE(crc.CrcUpdate(std::string("a\0b", 3), 0), crc.CrcUpdate("ab", 0));
}

TEST_F(Crc16Test, TableFormAgreesWithBitwiseForm) {
  // The fixed seed repeats the same inputs on every run, so a failure can be reproduced. Lengths
  // run from 0 to 39.
  std::mt19937 random(2024);
  for (int round = 0; round < 500; ++round) {
    std::string text(random() % 40, '\0');
    for (char& c : text) c = static_cast<char>(random() % 256);
    // The start has 32 random bits, so the comparison also covers the cut to 16 bits.
    const std::uint32_t start = random();
    ASSERT_EQ(crc.CrcUpdate(text, start),
              CrcOfText(text, kWordHashPolynomial, static_cast<std::uint16_t>(start)));
  }
}

TEST(Crc16WithoutTable, HashesWrongBeforeTheTableIsBuilt) {
  const Crc16 empty;
  EXPECT_NE(empty.WordHash("time"), 6528);
}

}  // namespace
}  // namespace kvortel
