// Log lines written to the journal and read back. Properties: the journal form of any line holds
// no line break or other control byte, and reads back as the same line.
#include <cstdint>
#include <string>

#include "core/Journal.h"
#include "core/JournalEscape.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kvortel;
  const std::string line(reinterpret_cast<const char*>(data), size);
  std::string escaped;
  AppendJournalEscaped(escaped, line);
  for (const char c : escaped) {
    FUZZ_CHECK(static_cast<unsigned char>(c) >= 32 && c != 127);
  }
  FUZZ_CHECK(UnescapeJournalText(escaped) == line);
  if (const auto read = UnescapeJournalText(line)) {  // any text read as a journal's
    std::string again;
    AppendJournalEscaped(again, *read);
    FUZZ_CHECK(UnescapeJournalText(again) == read);
  }
  return 0;
}
