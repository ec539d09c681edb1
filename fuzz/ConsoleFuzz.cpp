// The hand console's fields as typed, and the frame built from them. Properties: only the
// project's error type refuses a field; a frame built from accepted fields reads back on the line
// as the same start, address and text, with the text's characters unchanged.
#include <cstdint>
#include <string>
#include <string_view>

#include "core/Cp1251.h"
#include "core/Error.h"
#include "fuzz/FuzzSupport.h"
#include "link/ConsoleFields.h"
#include "link/FrameSender.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kvortel;
  // Three fields separated by NUL bytes: symbol code, address, text.
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::string_view fields[3];
  for (auto& field : fields) {
    const auto end = input.find('\0');
    field = input.substr(0, end);
    input.remove_prefix(end == std::string_view::npos ? input.size() : end + 1);
  }
  std::uint8_t start = 0;
  std::uint8_t address = 0;
  std::string text;
  try {
    start = ConsoleFieldByte(fields[0]);
    address = ConsoleFieldByte(fields[1]);
    text = ConsoleFieldBytes(fields[2]);
  } catch (const Error&) {
    return 0;
  }
  FUZZ_CHECK(Cp1251ToUtf8(text) == fields[2]);
  const std::string frame = BuildFrame(start, address, text);
  FUZZ_CHECK(frame.size() == 4 + text.size());
  FUZZ_CHECK(static_cast<std::uint8_t>(frame[0]) == start);
  FUZZ_CHECK(static_cast<std::uint8_t>(frame[1]) == address);
  FUZZ_CHECK(static_cast<std::uint8_t>(frame[2]) == FrameChecksum(start, address, text));
  FUZZ_CHECK(static_cast<std::uint8_t>(frame[3]) == (text.size() & 0xFF));
  FUZZ_CHECK(frame.substr(4) == text);
  return 0;
}
