#pragma once

#include <string_view>

namespace kvortel::port_messages {

// What the operator is told when the serial port fails (UTF-8 here; shown and logged as CP1251).
inline constexpr std::string_view kNoSuchPort = "Попытка открыть несуществующий COM-порт";
inline constexpr std::string_view kPortBusy = "Порт занят другой программой";
inline constexpr std::string_view kSetupComm = "Ошибка функции SetupComm";
inline constexpr std::string_view kSetCommState = "Ошибка функции SetCommState";
inline constexpr std::string_view kPortChangedWhileOpen =
    "Нельзя менять свойство, пока порт открыт";
inline constexpr std::string_view kWriteError = "Ошибка записи в порт";
inline constexpr std::string_view kReadError = "Ошибка чтения из порта";
inline constexpr std::string_view kEscapeCommFunction = "Ошибка функции EscapeCommFunction";
// A telnet port that refused or never answered port control (or is no telnet port at all).
inline constexpr std::string_view kNoRfc2217 = "the server does not speak RFC 2217";
inline constexpr std::string_view kLineLost = "Потеряна связь с COM-портом, порт закрыт";
// Followed by the port's name.
inline constexpr std::string_view kLineRestored = "Связь с портом восстановлена: ";

}  // namespace kvortel::port_messages
