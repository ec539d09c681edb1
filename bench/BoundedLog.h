#pragma once

#include <deque>
#include <string>

#include "core/LogPane.h"

namespace kvortel::bench {

// A log pane as long-running as the real one: appends at the end, keeps the newest lines.
class BoundedLog : public LogPane {
 public:
  void AppendLine(std::string line) override {
    lines_.push_back(std::move(line));
    if (lines_.size() > 100000) lines_.pop_front();
  }

 private:
  std::deque<std::string> lines_;
};

}  // namespace kvortel::bench
