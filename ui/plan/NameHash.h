#pragma once

#include <cstddef>
#include <functional>
#include <string_view>

namespace kvortel {

// For maps keyed by std::string that are looked up by std::string_view without a copy.
struct NameHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view name) const noexcept {
    return std::hash<std::string_view>{}(name);
  }
};

}  // namespace kvortel
