// Script text as an installer types it: any condition list and action list, any frame, any
// second. Properties: a prepared condition list gives exactly what evaluating its text gives,
// errors included; a prepared action list does exactly what running its text does; only the
// project's error type leaves an action list.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "automation/Actions.h"
#include "automation/Conditions.h"
#include "core/Error.h"
#include "fuzz/FuzzSupport.h"
#include "support/AutomationFakes.h"
#include "support/RecordingLog.h"

namespace {

using namespace kvortel;
using namespace kvortel::testing;

// A condition list's outcome: its value, or the error it raised.
std::string Outcome(const auto& evaluate) {
  try {
    return evaluate() ? "true" : "false";
  } catch (const Error& error) {
    return std::string("error: ") + error.what();
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The message action writes its file in the current folder.
  if (::chdir(kvortel::fuzzing::ScratchFolder().c_str()) != 0) std::abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Second, frame address, then the frame text, the condition list and the action list, each
  // ended by a NUL byte.
  if (size < 2) return 0;
  const Crc16& crc = kvortel::fuzzing::WordHashCrc();
  FakeClock clock;
  clock.second = data[0] % 60;
  TCMD frame;
  frame.Symbol = '#';
  frame.Address = data[1];
  std::string_view input(reinterpret_cast<const char*>(data) + 2, size - 2);
  std::string_view parts[3];
  for (auto& part : parts) {
    const auto end = input.find('\0');
    part = input.substr(0, end);
    input.remove_prefix(end == std::string_view::npos ? input.size() : end + 1);
  }
  frame.Text = parts[0];
  frame.Size = static_cast<std::uint16_t>(frame.Text.size() & 0xFF);

  const std::string prepared = Outcome([&] {
    const ConditionList list(parts[1], crc);
    return list.Evaluate(frame, clock);
  });
  FUZZ_CHECK(prepared == Outcome([&] { return EvaluateConditions(parts[1], crc, frame, clock); }));

  static auto plan = [] {  // built once: a plan holds thousands of strings
    auto built = std::make_unique<Plan>();
    built->ModuleCount = 2;
    built->ObjectCount = 3;
    return built;
  }();
  // The action list run from its text and run prepared: the same lines, repaints, frames, program
  // starts and error.
  struct Run {
    RecordingLog log;
    RecordingMarkers markers;
    RecordingFrames frames;
    CountingMessageProgram messageProgram;
    std::string error;
  } fromText, fromPrepared;
  const auto execute = [&](Run& run, const auto& list) {
    ActionRunner actions(crc, *plan, run.log, run.markers, run.frames, run.messageProgram);
    try {
      actions.ExecuteActions(list);
    } catch (const Error& error) {
      run.error = error.what();
    }
  };
  execute(fromText, parts[2]);
  execute(fromPrepared, ActionList(parts[2], crc));
  FUZZ_CHECK(fromText.log.lines == fromPrepared.log.lines);
  FUZZ_CHECK(fromText.markers.painted == fromPrepared.markers.painted);
  FUZZ_CHECK(fromText.frames.sent == fromPrepared.frames.sent);
  FUZZ_CHECK(fromText.messageProgram.starts == fromPrepared.messageProgram.starts);
  FUZZ_CHECK(fromText.error == fromPrepared.error);
  return 0;
}
