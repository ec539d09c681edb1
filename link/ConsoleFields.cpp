/*
 * Converts typed console text to CP1251 bytes or a single byte, raising an error that names the
 * first character without a CP1251 form.
 */
#include "link/ConsoleFields.h"

#include <QList>
#include <QString>

#include "core/Cp1251.h"
#include "core/Error.h"
#include "core/TextToInt.h"

namespace kvortel {

std::string ConsoleFieldBytes(std::string_view utf8) {
  if (auto bytes = TryUtf8ToCp1251(utf8)) return *std::move(bytes);
  // Name the first character that has no CP1251 byte.
  const QString text = QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
  for (const char32_t c : text.toUcs4()) {
    if (TryUtf8ToCp1251(QString::fromUcs4(&c, 1).toStdString())) continue;
    // Four digits are the least, not the most: the rouble sign gives U+20BD, while U+1F600 keeps
    // five.
    const std::string codePoint =
        QString("U+%1").arg(static_cast<unsigned>(c), 4, 16, QChar('0')).toUpper().toStdString();
    throw Error(Cp1251("Символ ") + codePoint +
                Cp1251(" нельзя передать: его нет в кодировке Windows-1251"));
  }
  throw Error(Cp1251("Символ U+FFFD нельзя передать: его нет в кодировке Windows-1251"));
}

std::uint8_t ConsoleFieldByte(std::string_view utf8) {
  // The cast wraps modulo 256, so 300 becomes 44.
  return static_cast<std::uint8_t>(TextToInt(ConsoleFieldBytes(utf8)));
}

}  // namespace kvortel
