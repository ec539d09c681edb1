/*
 * Computes one CRC bit by bit, and a byte at a time through a table built from the former.
 */
#include "core/Crc16.h"

namespace kvortel {

std::uint16_t CrcOfText(std::string_view text, std::uint16_t polynomial, std::uint16_t start) {
  std::uint32_t r = start;
  for (const char c : text) {
    r ^= static_cast<std::uint32_t>(static_cast<unsigned char>(c)) << 8;
    // Bits shifted above the low 16 stay in r but never reach the 0x8000 test; the return drops
    // them.
    for (int bit = 0; bit < 8; ++bit) r = (r & 0x8000U) != 0 ? (r << 1) ^ polynomial : r << 1;
  }
  return static_cast<std::uint16_t>(r & 0xFFFFU);
}

void Crc16::CrcInitTable(std::uint16_t polynomial) {
  for (std::uint32_t i = 0; i < table_.size(); ++i) {
    const char byte = static_cast<char>(i);
    // Start 0 leaves the byte's own remainder.
    table_[i] = CrcOfText(std::string_view(&byte, 1), polynomial, 0);
  }
}

std::uint16_t Crc16::CrcUpdate(std::string_view text, std::uint32_t start) const {
  std::uint32_t h = start & 0xFFFFU;
  for (const char c : text) {
    const std::uint32_t index = (static_cast<unsigned char>(c) ^ (h >> 8)) & 0xFFU;
    h = (table_[index] ^ (h << 8)) & 0xFFFFU;
  }
  return static_cast<std::uint16_t>(h);
}

}  // namespace kvortel
