#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "automation/Interfaces.h"
#include "core/Crc16.h"
#include "link/Frame.h"

namespace kvortel {

// What a condition list's value comes down to. Only the last time or event item decides it, and
// the negated items from that one on invert it; a conversion error anywhere raises on every
// evaluation, before any value counts.
struct ConditionDecision {
  enum class Kind : std::uint8_t { kFalse, kTrue, kRaises, kSecond, kFrame };
  Kind kind = Kind::kFalse;
  bool inverted = false;    // for kSecond and kFrame
  std::string error;        // for kRaises
  std::int32_t number = 0;  // the wanted second or address
  std::string text;         // the wanted frame text
};

// A condition list, prepared once: split into items, words hashed, numbers converted. Evaluating
// it does exactly what evaluating its text does, errors included: a number that does not convert
// raises its error at its item on every evaluation.
//
// The list's value is not a conjunction: each item with a listed word replaces the running value
// with its own result, a negated item inverts the running value afterwards (an unlisted one too),
// and an empty list is false.
class ConditionList {
 public:
  ConditionList(std::string_view list, const Crc16& crc);

  bool Evaluate(const TCMD& frame, const Clock& clock) const;
  ConditionDecision Decision() const;

 private:
  enum class Kind : std::uint8_t { kUnlisted, kTime, kFrame };
  struct Item {
    Kind kind = Kind::kUnlisted;
    bool negated = false;
    std::string error;        // the conversion error this item raises, if any
    std::int32_t number = 0;  // the wanted second, or the wanted address
    std::string text;         // the wanted frame text
  };

  std::vector<Item> items_;
};

bool EvaluateConditions(std::string_view list, const Crc16& crc, const TCMD& frame,
                        const Clock& clock);

// "time H:M:S": all three must be numbers; holds during that second of every minute.
bool TimeCondition(std::string_view argument, const Clock& clock);

// "event ADDRESS:TEXT": holds when the last frame came from that address with exactly that text.
bool FrameCondition(std::string_view argument, const TCMD& frame);

}  // namespace kvortel
