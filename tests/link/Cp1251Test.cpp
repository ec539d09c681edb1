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
  EXPECT_EQ(TryUtf8ToCp1251("\xD0"), std::nullopt);  // a broken sequence
  EXPECT_THROW(Cp1251("ü"), std::invalid_argument);
}

}  // namespace
}  // namespace kvortel
