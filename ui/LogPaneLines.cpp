/*
 * Stores the lines in a deque and turns a line number into an index by subtracting the number of
 * the front line. Whatever removes lines from the front must therefore raise that number equally.
 */
#include "ui/LogPaneLines.h"

#include <algorithm>
#include <iterator>

namespace kvortel {

void LogPaneLines::SetMaxLines(int maxLines) {
  maxLines_ = maxLines > 0 ? static_cast<std::size_t>(maxLines) : 0;
  DropOverflow();
}

void LogPaneLines::Append(std::string line) {
  lines_.push_back(std::move(line));
  // One pop is enough, since the count was within the limit before this line.
  if (maxLines_ != 0 && lines_.size() > maxLines_) {
    lines_.pop_front();
    ++first_;
  }
}

void LogPaneLines::Replace(std::int64_t from, std::int64_t to, std::vector<std::string> with) {
  const auto at = lines_.begin() + static_cast<std::ptrdiff_t>(Index(from));
  const auto replaced = static_cast<std::size_t>(to - from);
  const std::size_t common = std::min(replaced, with.size());
  // Overwrites the lines both sides have, then inserts or erases the difference: three lines
  // replaced by one means one overwritten and two erased. Assigning elements leaves `at` valid.
  std::move(with.begin(), with.begin() + static_cast<std::ptrdiff_t>(common), at);
  if (with.size() > replaced) {
    lines_.insert(at + static_cast<std::ptrdiff_t>(replaced),
                  std::make_move_iterator(with.begin() + static_cast<std::ptrdiff_t>(common)),
                  std::make_move_iterator(with.end()));
  } else {
    lines_.erase(at + static_cast<std::ptrdiff_t>(common),
                 at + static_cast<std::ptrdiff_t>(replaced));
  }
  DropOverflow();
}

void LogPaneLines::DropOverflow() {
  if (maxLines_ == 0 || lines_.size() <= maxLines_) return;
  const std::size_t drop = lines_.size() - maxLines_;
  lines_.erase(lines_.begin(), lines_.begin() + static_cast<std::ptrdiff_t>(drop));
  first_ += static_cast<std::int64_t>(drop);
}

}  // namespace kvortel
