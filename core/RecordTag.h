#pragma once

#include <string>

namespace kvortel {

// A letter and a number, as captions and status positions write them ("M3", "O12"). Built by
// appending: GCC 12 at -O3 warns falsely (-Wrestrict) about "M" + std::to_string(n).
inline std::string RecordTag(char letter, unsigned number) {
  std::string tag(1, letter);
  tag += std::to_string(number);
  return tag;
}

}  // namespace kvortel
