#pragma once

#include <string_view>

namespace kvortel {

// Calls `onItem` for each ";"-separated item of a condition or action list, left to right. A
// trailing ";" adds no item; two in a row enclose an empty one.
template <typename OnItem>
void ForEachItem(std::string_view list, OnItem onItem) {
  while (!list.empty()) {
    const auto separator = list.find(';');
    onItem(list.substr(0, separator));
    list.remove_prefix(separator == std::string_view::npos ? list.size() : separator + 1);
  }
}

// An item's word and argument: split at its first blank; without one, all word.
struct WordAndArgument {
  std::string_view word;
  std::string_view argument;
};

inline WordAndArgument SplitItem(std::string_view item) {
  const auto blank = item.find(' ');
  if (blank == std::string_view::npos) return {item, {}};
  return {item.substr(0, blank), item.substr(blank + 1)};
}

// A script line's condition list (before its first "#") and action list (after it). Without a
// "#" the condition list is empty, so the line never runs.
struct ScriptHalves {
  std::string_view conditions;
  std::string_view actions;
};

inline ScriptHalves SplitScriptLine(std::string_view line) {
  const auto hash = line.find('#');
  if (hash == std::string_view::npos) return {{}, {}};
  return {line.substr(0, hash), line.substr(hash + 1)};
}

}  // namespace kvortel
