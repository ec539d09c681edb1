// Bytes from the line through the frame receiver into a small installation's action scripts.
// Property: every frame the bytes complete is logged with its own line, in order, whatever the
// scripts do; nothing but the project's error type leaves the receiver.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "automation/Automation.h"
#include "core/Error.h"
#include "fuzz/FuzzSupport.h"
#include "link/FrameReceiver.h"
#include "support/AutomationFakes.h"
#include "support/FakePortLayer.h"
#include "support/RecordingLog.h"

namespace {

using namespace kvortel;
using namespace kvortel::testing;

struct Installation {
  Installation() {
    crc.CrcInitTable(kWordHashPolynomial);
    const char* scripts[] = {
        "event 5:ALARM#error_on O1;warning_on M1;message p3 alarm;do 5:ACK",
        "event 5:OK#error_off O1;warning_off M1;reply",
        "event 7:#on_on O2;do 7:",
        "!event 7:x#on_off O2;function f",
        "time 0:0:1;event $10:status#do 0x10:status",
        "event 9:mes#mes text;do 9x:no",
        "event 5:bad#warning_on Ox",
    };
    for (const char* text : scripts) plan->ActionScripts[++plan->ActionScriptCount].Text = text;
    plan->ModuleCount = 1;
    plan->ObjectCount = 2;
    port.open = true;
    receiver.SetOnFrame([this] { automation.Scripts.RunActionScripts(); });
  }

  Crc16 crc;
  std::unique_ptr<Plan> plan = std::make_unique<Plan>();
  FakePortLayer port;
  RecordingLog log;
  FrameReceiver receiver{port, log};
  FakeClock clock;
  RecordingMarkers markers;
  RecordingFrames frames;
  CountingMessageProgram messageProgram;
  RecordingCaption caption;
  Automation automation{
      {crc, *plan, receiver.Frame(), clock, log, markers, frames, messageProgram, caption}};
};

// The frames' log lines, worked out apart from the receiver.
std::vector<std::string> ExpectedFrameLines(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < size;) {
    if (data[at] != '#') {
      ++at;
      continue;
    }
    if (at + 4 > size || at + 4 + data[at + 3] > size) break;
    lines.push_back("# " + std::to_string(data[at + 1]) + " " + std::to_string(data[at + 2]) + " " +
                    std::to_string(data[at + 3]) + " " +
                    std::string(reinterpret_cast<const char*>(data) + at + 4, data[at + 3]));
    at += 4U + data[at + 3];
  }
  return lines;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The message action writes its file in the current folder.
  if (::chdir(kvortel::fuzzing::ScratchFolder().c_str()) != 0) std::abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Built once (a plan holds thousands of strings); each input starts idle with an empty log.
  static Installation station;
  station.receiver.ResetFramePos();
  station.log.lines.clear();
  station.markers.painted.clear();
  station.frames.sent.clear();
  station.port.input.assign(reinterpret_cast<const char*>(data), size);
  while (station.port.Waiting() > 0 || station.receiver.HasUnread()) {
    try {
      // Small reads, so that frames and scripts' errors fall across the reads' ends.
      station.receiver.ReceiveChars(1 + size % 7);
    } catch (const Error&) {
      // A script's error ends that run; the next byte is received as always.
    }
  }
  std::vector<std::string> logged;
  for (const std::string& line : station.log.lines) {
    if (line.starts_with("# ")) logged.push_back(line);
  }
  FUZZ_CHECK(logged == ExpectedFrameLines(data, size));
  return 0;
}
