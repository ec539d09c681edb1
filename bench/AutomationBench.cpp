/*
 * Measures what scripts cost, first along the path from received bytes through the receiver and
 * the script index to the actions, then for one condition list evaluated from its text. Fakes take
 * the place of the port, clock, markers and outgoing frames, so no device is needed.
 */
#include <benchmark/benchmark.h>

#include "BoundedLog.h"

#include <memory>
#include <string>

#include "automation/Automation.h"
#include "link/FrameReceiver.h"
#include "link/FrameSender.h"
#include "link/SerialLink.h"
#include "support/AutomationFakes.h"
#include "support/FakePortLayer.h"

namespace {

using kvortel::bench::BoundedLog;

using namespace kvortel;
using namespace kvortel::testing;

std::string StatusText(int i) {
  // The remainder keeps the number within 100..999, so the text stays 10 bytes long: 7 for
  // "status:" and 3 digits.
  return "status:" + std::to_string(100 + i % 900);
}

// 256 action scripts testing the frame, and a stream of back-to-back frames with 10-byte texts,
// each of which one script answers.
void BM_ActionScriptsPerFrame(benchmark::State& state) {
  Crc16 crc;
  // Script words are recognised by their hash, so this comes before any script is prepared.
  crc.CrcInitTable(kWordHashPolynomial);
  auto plan = std::make_unique<Plan>();
  plan->ActionScriptCount = 256;
  // Scripts 1 and 201 both want address 1, but their texts are "status:101" and "status:301", so a
  // frame still matches one line.
  for (int i = 1; i <= 256; ++i) {
    plan->ActionScripts[static_cast<std::size_t>(i)].Text =
        "event " + std::to_string(i % 200) + ":" + StatusText(i) + "#warning_on O" +
        std::to_string(i) + ";do " + std::to_string(i % 200) + ":ack";
  }
  FakePortLayer port;
  port.open = true;
  BoundedLog log;
  FrameReceiver receiver(port, log);
  FakeClock clock;
  RecordingMarkers markers;
  RecordingFrames frames;
  CountingMessageProgram messageProgram;
  RecordingCaption caption;
  Automation automation(
      {crc, *plan, receiver.Frame(), clock, log, markers, frames, messageProgram, caption});
  receiver.SetOnFrame([&] { automation.Scripts.RunActionScripts(); });
  SerialLink link(
      port, receiver, [](const std::function<void()>& work) { work(); }, [](const std::string&) {});

  std::string stream;
  for (int i = 1; i <= 256; ++i) {
    stream += BuildFrame(35, static_cast<std::uint8_t>(i % 200), StatusText(i));
  }
  for (auto _ : state) {
    port.Receive(stream);
    // Emptied on each pass, or the recordings would grow with the number of iterations.
    markers.painted.clear();
    frames.sent.clear();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(stream.size()));
  // The library multiplies this value by the iterations and divides by the time, which gives bytes
  // per second over 25600.
  state.counters["line_multiple"] = benchmark::Counter(
      static_cast<double>(stream.size()) / 25600.0, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_ActionScriptsPerFrame);

// The same condition list evaluated from its text each time, without preparation.
void BM_EvaluateConditionsFromText(benchmark::State& state) {
  Crc16 crc;
  crc.CrcInitTable(kWordHashPolynomial);
  // The address is the one the condition wants, so the test fails on the text alone, in its last
  // character.
  const TCMD frame{'#', 7, 0, 10, "status:107"};
  FakeClock clock;
  for (auto _ : state) {
    benchmark::DoNotOptimize(EvaluateConditions("event 7:status:108", crc, frame, clock));
  }
}
BENCHMARK(BM_EvaluateConditionsFromText);

}  // namespace

BENCHMARK_MAIN();
