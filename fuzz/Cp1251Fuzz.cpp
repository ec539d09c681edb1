// Text crossing between CP1251 and UTF-8 both ways. Properties: a CP1251 string with a Unicode
// form comes back unchanged; UTF-8 that converts comes back unchanged too (so broken or overlong
// UTF-8 never converts).
#include <cstdint>
#include <string>

#include "core/Cp1251.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kvortel;
  const std::string bytes(reinterpret_cast<const char*>(data), size);

  if (bytes.find('\x98') == std::string::npos) {  // 0x98 is the one byte without a character
    FUZZ_CHECK(TryUtf8ToCp1251(Cp1251ToUtf8(bytes)) == bytes);
  }
  if (const auto cp1251 = TryUtf8ToCp1251(bytes)) {
    FUZZ_CHECK(Cp1251ToUtf8(*cp1251) == bytes);
  }
  for (const char c : bytes) {
    const auto lower = Cp1251ToLower(static_cast<unsigned char>(c));
    FUZZ_CHECK(Cp1251ToLower(lower) == lower);
  }
  return 0;
}
