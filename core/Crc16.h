#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace kvortel {

// The polynomial behind the script word hash; the word values the script engine compares with
// are those of this polynomial and of no other.
inline constexpr std::uint16_t kWordHashPolynomial = 584;  // 0x0248

// CRC-16, most significant bit first, no reflection, no final XOR, computed bit by bit.
std::uint16_t CrcOfText(std::string_view text, std::uint16_t polynomial, std::uint16_t start);

// The table-driven CRC-16 and the script word hash. The table is all zero until CrcInitTable
// has run; start-up builds it before anything can hash a word.
class Crc16 {
 public:
  void CrcInitTable(std::uint16_t polynomial);

  std::uint16_t CrcUpdate(std::string_view text, std::uint32_t start) const;

  // The number by which script words are recognised: the CRC with the word's length as start.
  std::uint16_t WordHash(std::string_view word) const {
    return CrcUpdate(word, static_cast<std::uint32_t>(word.size()));
  }

  const std::array<std::uint32_t, 256>& CrcTable() const { return table_; }

 private:
  std::array<std::uint32_t, 256> table_{};
};

}  // namespace kvortel
