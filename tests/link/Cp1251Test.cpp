#include "core/Cp1251.h"

#include <gtest/gtest.h>

#include <QStringDecoder>
#include <string>

namespace kvortel {
namespace {

// Our table must agree with Qt's windows-1251 codec, which the windows use at the screen.
TEST(Cp1251Test, AgreesWithQtForEveryByte) {
  QStringDecoder decoder("windows-1251");
  ASSERT_TRUE(decoder.isValid());
  for (int byte = 0; byte < 256; ++byte) {
    if (byte == 0x98) continue;  // unassigned in CP1251
    const std::string one(1, static_cast<char>(byte));
    const QString expected = decoder.decode(QByteArray(one.data(), 1));
    EXPECT_EQ(Cp1251ToUtf8(one), expected.toStdString()) << byte;
    EXPECT_EQ(TryUtf8ToCp1251(expected.toStdString()), one) << byte;
  }
}

TEST(Cp1251Test, RefusesWhatCp1251CannotHold) {
  EXPECT_EQ(Cp1251("Порт занят"), "\xCF\xEE\xF0\xF2 \xE7\xE0\xED\xFF\xF2");
  EXPECT_EQ(TryUtf8ToCp1251("日本"), std::nullopt);
  // Broken UTF-8 has no value, even where its bits would name a CP1251 character.
  for (const char* broken : {"\xD0",              // cut short
                             "\x80",              // a continuation without a lead
                             "\xC0\x80",          // overlong NUL
                             "\xC1\x9A",          // overlong Ctrl-Z
                             "\xE0\x80\x9A",      // overlong Ctrl-Z, three bytes
                             "\xF0\x80\x80\x80",  // overlong NUL, four bytes
                             "\xE0\x90\x90",      // overlong U+0410 (А)
                             "\xED\xA0\x80",      // a surrogate
                             "\xF8\x88\x80\x80\x80", "\xFF", "\xF5\x80\x80\x80"}) {
    EXPECT_EQ(TryUtf8ToCp1251(broken), std::nullopt) << broken;
  }
  EXPECT_THROW(Cp1251("ü"), std::invalid_argument);
}

// Outside texts reach the CP1251 log whatever they hold: one '?' for each character CP1251 has
// not and for each broken sequence, everything else as it is.
TEST(Cp1251Test, LossyConversionKeepsWhatItCanAndMarksTheRest) {
  const struct {
    const char* utf8;
    const char* cp1251;
  } cases[] = {
      {"Порт 5", "\xCF\xEE\xF0\xF2 5"},
      {"a\xE2\x9C\x93"
       "b",
       "a?b"},                      // U+2713
      {"日本", "??"},               // three bytes each
      {"\xF0\x9F\x98\x80!", "?!"},  // four bytes
      {"x\xD0", "x?"},              // cut short at the end
      {"\x80\xD0\x9F", "?\xCF"},    // a stray continuation, then П
      {"\xC0\x80"
       "A",
       "??A"},  // overlong NUL: each byte broken
  };
  for (const auto& c : cases) EXPECT_EQ(Utf8ToCp1251Lossy(c.utf8), c.cp1251) << c.utf8;
}

}  // namespace
}  // namespace kvortel
