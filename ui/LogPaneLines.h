#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace kvortel {

// The log pane's lines, CP1251 as they came, the newest up to a limit. A line keeps its number
// while older lines drop off the front, so that what refers to it (the top of the view, the
// selection) needs no work per line; only an operator's edit that adds or removes lines
// renumbers the lines after it.
class LogPaneLines {
 public:
  // The newest lines stay when the limit goes down; 0 or less: no limit.
  void SetMaxLines(int maxLines);
  // Costs the same however many lines there are.
  void Append(std::string line);
  // Lines [from, to) become `with`; then the oldest lines beyond the limit go.
  void Replace(std::int64_t from, std::int64_t to, std::vector<std::string> with);

  std::int64_t First() const { return first_; }
  std::int64_t End() const { return first_ + static_cast<std::int64_t>(lines_.size()); }
  std::size_t Count() const { return lines_.size(); }
  bool IsEmpty() const { return lines_.empty(); }
  const std::string& operator[](std::int64_t n) const { return lines_[Index(n)]; }

 private:
  std::size_t Index(std::int64_t n) const { return static_cast<std::size_t>(n - first_); }
  void DropOverflow();

  std::deque<std::string> lines_;
  std::int64_t first_ = 0;
  std::size_t maxLines_ = 0;  // 0: no limit
};

}  // namespace kvortel
