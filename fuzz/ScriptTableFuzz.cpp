// A whole action script table as an installer writes it, and a frame and a second. Property: the
// prepared, indexed table runs exactly the lines that evaluating every line from its text runs,
// in the same order, and ends with the same error.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "automation/ScriptIndex.h"
#include "fuzz/FuzzSupport.h"
#include "support/AutomationFakes.h"
#include "support/ScriptRuns.h"

using namespace kvortel;
using namespace kvortel::testing;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Second, frame address, then the frame text ended by a NUL byte, then the script lines, each
  // ended by a line feed.
  if (size < 2) return 0;
  const Crc16& crc = kvortel::fuzzing::WordHashCrc();
  static auto plan = std::make_unique<Plan>();  // built once: a plan holds thousands of strings
  FakeClock clock;
  clock.second = data[0] % 64;
  TCMD frame;
  frame.Symbol = '#';
  frame.Address = data[1];
  std::string_view input(reinterpret_cast<const char*>(data) + 2, size - 2);
  const auto textEnd = input.find('\0');
  frame.Text = input.substr(0, textEnd);
  frame.Size = static_cast<std::uint16_t>(frame.Text.size() & 0xFF);
  input.remove_prefix(textEnd == std::string_view::npos ? input.size() : textEnd + 1);
  std::uint16_t count = 0;
  while (!input.empty() && count < ScriptTable::Capacity) {
    const auto end = input.find('\n');
    plan->ActionScripts[++count].Text = input.substr(0, end);
    input.remove_prefix(end == std::string_view::npos ? input.size() : end + 1);
  }

  ScriptIndex index;
  index.Prepare(plan->ActionScripts, count, crc);
  FUZZ_CHECK(IndexedRun(index, frame, clock) ==
             PlainRun(plan->ActionScripts, count, crc, frame, clock));
  return 0;
}
