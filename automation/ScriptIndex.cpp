/*
 * Files script lines under the frame or second that can make them true, so that a run fetches a
 * few candidates rather than testing the whole table. Prepare fills the lists, the two lookups
 * pick from them, and Holds decides each candidate, since one from always_ may still be false.
 */
#include "automation/ScriptIndex.h"

#include "automation/ScriptText.h"

namespace kvortel {

void ScriptIndex::Prepare(const ScriptTable& scripts, std::uint16_t count, const Crc16& crc) {
  lines_.clear();
  always_.clear();
  bySecond_.clear();
  byFrame_.clear();
  testsTime_ = false;
  using Kind = ConditionDecision::Kind;
  for (std::uint16_t i = 0; i < count; ++i) {
    // The script table counts from 1, the index from 0.
    const ScriptHalves halves = SplitScriptLine(scripts[i + 1u].Text);
    Line line{ConditionList(halves.conditions, crc).Decision(), ActionList(halves.actions, crc)};
    ConditionDecision& decision = line.decision;
    // An address no frame can have: the event never matches.
    if (decision.kind == Kind::kFrame && (decision.number < 0 || decision.number > 0xFFFF)) {
      decision.kind = decision.inverted ? Kind::kTrue : Kind::kFalse;
    }
    const bool raises = decision.kind == Kind::kRaises;
    if (decision.kind == Kind::kSecond) testsTime_ = true;
    // An inverted test holds for almost every frame or second, so no key could find it and each
    // run must look at it. A raising line joins it so that its error comes in its turn.
    if (decision.kind == Kind::kTrue || raises || decision.inverted) {
      always_.push_back(i);
    } else if (decision.kind == Kind::kSecond) {
      bySecond_[static_cast<std::uint16_t>(decision.number)].push_back(i);
    } else if (decision.kind == Kind::kFrame) {
      auto& entries = byFrame_[decision.text];
      const auto address = static_cast<std::uint16_t>(decision.number);
      auto entry = entries.begin();
      while (entry != entries.end() && entry->address != address) ++entry;
      if (entry == entries.end()) entry = entries.insert(entries.end(), {address, {}});
      entry->positions.push_back(i);
    }
    // Stored even when no list took the line (kFalse), because positions index lines_; leaving one
    // out would shift the lines after it.
    lines_.push_back(std::move(line));
    if (raises) break;  // no run gets past this line
  }
}

bool ScriptIndex::Holds(const Line& line, const TCMD& frame, std::uint16_t second) const {
  const ConditionDecision& decision = line.decision;
  switch (decision.kind) {
    case ConditionDecision::Kind::kSecond:
      return (static_cast<std::uint16_t>(decision.number) == second) != decision.inverted;
    case ConditionDecision::Kind::kFrame:
      return (decision.number == frame.Address && decision.text == frame.Text) != decision.inverted;
    default:
      return decision.kind == ConditionDecision::Kind::kTrue;
  }
}

// The result refers into byFrame_ or to none_, so it must not be kept across a Prepare.
const ScriptIndex::Positions& ScriptIndex::FrameCandidates(const TCMD& frame) const {
  const auto found = byFrame_.find(std::string_view(frame.Text));
  if (found == byFrame_.end()) return none_;
  for (const AddressLines& entry : found->second) {
    if (entry.address == frame.Address) return entry.positions;
  }
  return none_;
}

const ScriptIndex::Positions& ScriptIndex::SecondCandidates(std::uint16_t second) const {
  const auto found = bySecond_.find(second);
  return found == bySecond_.end() ? none_ : found->second;
}

}  // namespace kvortel
