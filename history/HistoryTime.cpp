#include "history/HistoryTime.h"

#include <cstdio>
#include <ctime>

namespace kvortel {
namespace {

// The digits of text[at, at + count), or -1.
int Digits(std::string_view text, std::size_t at, std::size_t count) {
  if (at + count > text.size()) return -1;
  int value = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return -1;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

bool LeapYear(int year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int DaysInMonth(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && LeapYear(year) ? 29 : kDays[month - 1];
}

}  // namespace

namespace {

// The fields of a local time as typed, checked for their ranges; nothing for anything else.
std::optional<std::tm> Fields(std::string_view text) {
  if (text.size() != 10 && text.size() != 16 && text.size() != 19) return std::nullopt;
  if (text[4] != '-' || text[7] != '-') return std::nullopt;
  const int year = Digits(text, 0, 4);
  const int month = Digits(text, 5, 2);
  const int day = Digits(text, 8, 2);
  int hour = 0;
  int minute = 0;
  int second = 0;
  if (text.size() >= 16) {
    if ((text[10] != ' ' && text[10] != 'T') || text[13] != ':') return std::nullopt;
    hour = Digits(text, 11, 2);
    minute = Digits(text, 14, 2);
  }
  if (text.size() == 19) {
    if (text[16] != ':') return std::nullopt;
    second = Digits(text, 17, 2);
  }
  if (year < 1970 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month) ||
      hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59) {
    return std::nullopt;
  }
  std::tm local{};
  local.tm_year = year - 1900;
  local.tm_mon = month - 1;
  local.tm_mday = day;
  local.tm_hour = hour;
  local.tm_min = minute;
  local.tm_sec = second;
  return local;
}

// The moment `fields` name in local time taken with `isDst` (-1: the zone's rule), when they
// name one: a time the clocks went forward over comes back other fields, and names none.
std::optional<std::time_t> Moment(std::tm fields, int isDst) {
  std::tm local = fields;
  local.tm_isdst = isDst;
  const std::time_t seconds = std::mktime(&local);
  if (seconds == static_cast<std::time_t>(-1) && fields.tm_year > 70) return std::nullopt;
  if (local.tm_hour != fields.tm_hour || local.tm_min != fields.tm_min ||
      local.tm_mday != fields.tm_mday) {
    return std::nullopt;
  }
  return seconds;
}

}  // namespace

std::optional<std::int64_t> ParseHistoryTime(std::string_view text) {
  const std::optional<std::tm> fields = Fields(text);
  if (!fields) return std::nullopt;
  // The hour the clocks go back over comes twice: its first time is taken.
  std::optional<std::time_t> moment;
  for (const int isDst : {1, 0, -1}) {
    const std::optional<std::time_t> candidate = Moment(*fields, isDst);
    if (candidate && (!moment || *candidate < *moment)) moment = candidate;
  }
  if (!moment) return std::nullopt;
  return static_cast<std::int64_t>(*moment) * 1000;
}

bool HistoryTimeSkipped(std::string_view text) {
  return Fields(text) && !ParseHistoryTime(text);
}

std::string FormatHistoryTime(std::int64_t ms) {
  // Floor division, so that a time before 1970 keeps its milliseconds positive.
  std::int64_t seconds = ms / 1000;
  std::int64_t millis = ms % 1000;
  if (millis < 0) {
    millis += 1000;
    --seconds;
  }
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm local{};
  localtime_r(&t, &local);
  char text[40];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.%03d", local.tm_year + 1900,
                local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                static_cast<int>(millis));
  return text;
}

}  // namespace kvortel
