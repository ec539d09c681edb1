#pragma once

#include <array>
#include <cstddef>
#include <stdexcept>

namespace kvortel {

// A fixed-capacity table addressed by 1-based position. Every entry exists for the whole run;
// which ones are live is told by the counter kept beside the table.
template <typename Record, std::size_t TableCapacity>
class Table {
 public:
  static constexpr std::size_t Capacity = TableCapacity;

  Record& operator[](std::size_t position) { return entries_.at(Index(position)); }
  const Record& operator[](std::size_t position) const { return entries_.at(Index(position)); }

  bool operator==(const Table&) const = default;

 private:
  static std::size_t Index(std::size_t position) {
    if (position == 0 || position > Capacity) throw std::out_of_range("table position");
    return position - 1;
  }

  std::array<Record, Capacity> entries_{};
};

}  // namespace kvortel
