#pragma once

#include <QString>
#include <optional>
#include <string>
#include <string_view>

#include "core/Cp1251.h"

namespace kvortel {

// The system's text is CP1251 bytes; it becomes a QString only where it meets the screen.

inline QString FromCp1251(std::string_view cp1251) {
  return QString::fromStdString(Cp1251ToUtf8(cp1251));
}

// No value when the text holds a character CP1251 cannot hold.
inline std::optional<std::string> ToCp1251(const QString& text) {
  return TryUtf8ToCp1251(text.toStdString());
}

// The program's own fixed texts, written in UTF-8 in the source.
inline QString Tr(const char* utf8) {
  return QString::fromUtf8(utf8);
}

}  // namespace kvortel
