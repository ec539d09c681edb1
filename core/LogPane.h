#pragma once

#include <string>

namespace kvortel {

// The operator's log: a list of lines that the system appends to at its end. Appending costs the
// same however long the log already is.
class LogPane {
 public:
  virtual ~LogPane() = default;
  virtual void AppendLine(std::string line) = 0;  // CP1251
};

}  // namespace kvortel
