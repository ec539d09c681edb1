#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/Crc16.h"

// A property that must hold for every input: when it does not, the input is a finding.
#define FUZZ_CHECK(condition)                                                               \
  do {                                                                                      \
    if (!(condition)) {                                                                     \
      std::fprintf(stderr, "%s:%d: property broken: %s\n", __FILE__, __LINE__, #condition); \
      std::abort();                                                                         \
    }                                                                                       \
  } while (false)

namespace kvortel::fuzzing {

// A fresh folder for the files a harness writes, in memory where the machine has /dev/shm:
// saves are flushed to disk, which would slow every run to a crawl.
inline std::string ScratchFolder() {
  for (const char* base : {"/dev/shm", "/tmp"}) {
    std::string pattern = std::string(base) + "/kvortel-fuzz-XXXXXX";
    if (::mkdtemp(pattern.data()) != nullptr) return pattern;
  }
  std::abort();
}

// The script word hash's table, built once for all inputs.
inline const Crc16& WordHashCrc() {
  static const Crc16 crc = [] {
    Crc16 table;
    table.CrcInitTable(kWordHashPolynomial);
    return table;
  }();
  return crc;
}

}  // namespace kvortel::fuzzing
