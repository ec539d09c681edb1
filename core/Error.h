#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace kvortel {

// The one failure type of the system. what() is the operator's text in CP1251, shown as it is
// in a message box by the guard around every entry point.
class Error : public std::runtime_error {
 public:
  explicit Error(const std::string& operatorText) : std::runtime_error(operatorText) {}
};

// Puts `argument` in place of the first "%s" of `pattern` ("'%s' is not a valid integer value").
std::string FormatMessage(std::string_view pattern, std::string_view argument);

}  // namespace kvortel
