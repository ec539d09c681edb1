/*
 * Keeps appended log lines in arrival order, so a test can compare them afterwards.
 */
#pragma once

#include <string>
#include <vector>

#include "core/LogPane.h"

namespace kvortel::testing {

class RecordingLog : public LogPane {
 public:
  void AppendLine(std::string line) override { lines.push_back(std::move(line)); }
  std::vector<std::string> lines;
};

}  // namespace kvortel::testing
