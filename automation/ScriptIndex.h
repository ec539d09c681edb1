#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "automation/Actions.h"
#include "automation/Conditions.h"
#include "core/Crc16.h"
#include "core/Error.h"
#include "core/Plan.h"
#include "link/Frame.h"

namespace kvortel {

// A script table prepared for running. Each line's condition list is reduced once to what decides
// it, and the lines are indexed by what can make them true: a frame's address and text, or a
// second. A run then looks only at the lines that can run or raise for this frame and second, in
// table order, and so costs the same with 256 lines as with a few.
class ScriptIndex {
 public:
  void Prepare(const ScriptTable& scripts, std::uint16_t count, const Crc16& crc);

  // Calls onLine(const ActionList&) for each line whose condition list holds, in table order, each
  // call complete before the next; a line whose condition list cannot convert raises its error when
  // its turn comes. `second` is asked for only when a line tests the time.
  template <typename CurrentSecond, typename OnLine>
  void ForEachRunningLine(const TCMD& frame, CurrentSecond currentSecond, OnLine onLine) const;

 private:
  using Positions = std::vector<std::uint16_t>;  // 0-based, ascending

  struct Line {
    ConditionDecision decision;
    ActionList actions;
  };

  // Lines wanting one address with the frame text the map is keyed by.
  struct AddressLines {
    std::uint16_t address;
    Positions positions;
  };

  struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const {
      return std::hash<std::string_view>{}(text);
    }
  };

  bool Holds(const Line& line, const TCMD& frame, std::uint16_t second) const;
  const Positions& FrameCandidates(const TCMD& frame) const;
  const Positions& SecondCandidates(std::uint16_t second) const;

  std::vector<Line> lines_;
  Positions always_;  // lines to look at on every run
  std::unordered_map<std::uint16_t, Positions> bySecond_;
  std::unordered_map<std::string, std::vector<AddressLines>, TextHash, std::equal_to<>> byFrame_;
  bool testsTime_ = false;
  Positions none_;
};

template <typename CurrentSecond, typename OnLine>
void ScriptIndex::ForEachRunningLine(const TCMD& frame, CurrentSecond currentSecond,
                                     OnLine onLine) const {
  const std::uint16_t second = testsTime_ ? static_cast<std::uint16_t>(currentSecond()) : 0;
  const Positions& byFrame = FrameCandidates(frame);
  const Positions& bySecond = testsTime_ ? SecondCandidates(second) : none_;
  // Merge the three ascending candidate lists, so that the lines run in table order.
  auto a = always_.begin(), f = byFrame.begin(), s = bySecond.begin();
  constexpr std::uint32_t kEnd = 0x10000;
  const auto head = [](Positions::const_iterator at, const Positions& list) -> std::uint32_t {
    return at != list.end() ? *at : kEnd;
  };
  for (;;) {
    const std::uint32_t next =
        std::min(head(a, always_), std::min(head(f, byFrame), head(s, bySecond)));
    if (next == kEnd) return;
    if (head(a, always_) == next) ++a;
    if (head(f, byFrame) == next) ++f;
    if (head(s, bySecond) == next) ++s;
    const Line& line = lines_[next];
    if (line.decision.kind == ConditionDecision::Kind::kRaises) throw Error(line.decision.error);
    if (Holds(line, frame, second)) onLine(line.actions);
  }
}

}  // namespace kvortel
