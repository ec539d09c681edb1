/*
 * Evaluates condition lists against the clock's second and a frame. The constructor does the text
 * work once: it splits, hashes and converts, and stores a failed conversion as text in its item
 * instead of throwing. Evaluate then walks the items with one running value, while Decision makes
 * the same walk without clock or frame and returns what the value depends on. TimeCondition and
 * FrameCondition check a single argument through the same helpers, so they agree with the list.
 */
#include "automation/Conditions.h"

#include <optional>

#include "automation/ScriptText.h"
#include "automation/ScriptWords.h"
#include "core/Error.h"
#include "core/TextToInt.h"

namespace kvortel {
namespace {

// The number in `text`, or the conversion error's text in `error`.
std::optional<std::int32_t> Convert(std::string_view text, std::string& error) {
  const auto value = TryTextToInt(text);
  if (!value) error = FormatMessage("'%s' is not a valid integer value", text);
  return value;
}

// The text before the first ":" and the rest after it; without a ":" the first part is empty.
std::pair<std::string_view, std::string_view> SplitAtColon(std::string_view text) {
  const auto colon = text.find(':');
  if (colon == std::string_view::npos) return {{}, text};
  return {text.substr(0, colon), text.substr(colon + 1)};
}

// Hours and minutes are converted and discarded; the seconds are the wanted second.
void PrepareTime(std::string_view argument, std::string& error, std::int32_t& second) {
  // "10:20:30" splits into 10 and "20:30", then into 20 and 30, so second becomes 30. The early
  // returns keep the error of the leftmost part that fails.
  const auto [hours, afterHours] = SplitAtColon(argument);
  if (!Convert(hours, error)) return;
  const auto [minutes, seconds] = SplitAtColon(afterHours);
  if (!Convert(minutes, error)) return;
  if (const auto value = Convert(seconds, error)) second = *value;
}

void PrepareFrame(std::string_view argument, std::string& error, std::int32_t& address,
                  std::string& text) {
  const auto [addressText, frameText] = SplitAtColon(argument);
  if (const auto value = Convert(addressText, error)) address = *value;
  // Only the first colon separates, so "7:a:b" means address 7 and text "a:b".
  text = frameText;
}

// Both sides are compared as 16-bit values, so a wanted 65541 matches second 5.
bool SecondMatches(std::int32_t wanted, const Clock& clock) {
  return static_cast<std::uint16_t>(wanted) == static_cast<std::uint16_t>(clock.CurrentSecond());
}

bool FrameMatches(std::int32_t address, std::string_view text, const TCMD& frame) {
  return address == frame.Address && text == frame.Text;
}

}  // namespace

ConditionList::ConditionList(std::string_view list, const Crc16& crc) {
  ForEachItem(list, [&](std::string_view itemText) {
    auto [word, argument] = SplitItem(itemText);
    Item item;
    // The mark is removed before hashing, so a negated word has the same hash as the plain one.
    if (!word.empty() && word.front() == '!') {
      item.negated = true;
      word.remove_prefix(1);
    }
    const std::uint16_t hash = crc.WordHash(word);
    if (hash == script_words::kTime) {
      item.kind = Kind::kTime;
      PrepareTime(argument, item.error, item.number);
    } else if (hash == script_words::kEvent) {
      item.kind = Kind::kFrame;
      // A negated unlisted word passes this test and is stored as kUnlisted, because it still
      // inverts the running value.
      PrepareFrame(argument, item.error, item.number, item.text);
    } else if (!item.negated) {
      return;  // an unlisted word that is not negated has no effect at all
    }
    items_.push_back(std::move(item));
  });
}

bool ConditionList::Evaluate(const TCMD& frame, const Clock& clock) const {
  bool value = false;
  for (const Item& item : items_) {
    // No true or false value ends the loop early, so the first stored error is thrown wherever it
    // stands in the list.
    if (!item.error.empty()) throw Error(item.error);
    if (item.kind == Kind::kTime) value = SecondMatches(item.number, clock);
    if (item.kind == Kind::kFrame) value = FrameMatches(item.number, item.text, frame);
    if (item.negated) value = !value;
  }
  return value;
}

ConditionDecision ConditionList::Decision() const {
  ConditionDecision decision;
  for (const Item& item : items_) {
    if (!item.error.empty()) {
      decision = {ConditionDecision::Kind::kRaises, false, item.error, 0, {}};
      return decision;
    }
    // Assigning the whole decision also resets inverted, so negations before this item stop
    // counting, just as Evaluate overwrites its value.
    if (item.kind == Kind::kTime)
      decision = {ConditionDecision::Kind::kSecond, false, {}, item.number, {}};
    if (item.kind == Kind::kFrame) {
      decision = {ConditionDecision::Kind::kFrame, false, {}, item.number, item.text};
    }
    if (!item.negated) continue;
    using K = ConditionDecision::Kind;
    // A constant is negated by swapping its kind, a second or frame by flipping inverted: second
    // 30 followed by a negated unlisted item gives kSecond with number 30 and inverted true.
    if (decision.kind == K::kFalse || decision.kind == K::kTrue) {
      decision.kind = decision.kind == K::kFalse ? K::kTrue : K::kFalse;
    } else {
      decision.inverted = !decision.inverted;
    }
  }
  return decision;
}

bool EvaluateConditions(std::string_view list, const Crc16& crc, const TCMD& frame,
                        const Clock& clock) {
  return ConditionList(list, crc).Evaluate(frame, clock);
}

bool TimeCondition(std::string_view argument, const Clock& clock) {
  std::string error;
  std::int32_t second = 0;
  PrepareTime(argument, error, second);
  if (!error.empty()) throw Error(error);
  return SecondMatches(second, clock);
}

bool FrameCondition(std::string_view argument, const TCMD& frame) {
  std::string error;
  std::int32_t address = 0;
  std::string text;
  PrepareFrame(argument, error, address, text);
  if (!error.empty()) throw Error(error);
  return FrameMatches(address, text, frame);
}

}  // namespace kvortel
