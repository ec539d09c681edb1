/*
 * Measures how fast received bytes become frames, first with a fake port that is handed the bytes
 * directly, then through a pseudo-terminal and Qt's event loop. Both build their stream before the
 * timing starts and give the receiver a handler that does next to nothing, so script work is not
 * counted.
 */
#include <benchmark/benchmark.h>

#include "BoundedLog.h"

#include <QCoreApplication>
#include <string>

#include "link/FrameReceiver.h"
#include "link/FrameSender.h"
#include "link/PortControl.h"
#include "link/QtPortLayer.h"
#include "link/SerialLink.h"
#include "support/FakePortLayer.h"
#include "support/PseudoTerminal.h"

namespace {

using kvortel::bench::BoundedLog;

using kvortel::testing::FakePortLayer;
using kvortel::testing::PseudoTerminal;

// Back-to-back frames with 10-byte texts, as a busy line carries them.
std::string FrameStream(int frames) {
  std::string stream;
  for (int i = 0; i < frames; ++i) {
    // The address wraps after 255, so frame 256 has address 0 again; the number in the text starts
    // over at frame 900 with "status:100".
    stream += kvortel::BuildFrame(35, static_cast<std::uint8_t>(i),
                                  "status:" + std::to_string(100 + i % 900));
  }
  return stream;
}

void BM_ReceiverThroughput(benchmark::State& state) {
  FakePortLayer port;
  port.open = true;
  BoundedLog log;
  kvortel::FrameReceiver receiver(port, log);
  receiver.SetOnFrame([] {});
  kvortel::SerialLink link(
      port, receiver, [](const std::function<void()>& work) { work(); }, [](const std::string&) {});
  const std::string stream = FrameStream(1000);
  for (auto _ : state) port.Receive(stream);
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(stream.size()));
}
BENCHMARK(BM_ReceiverThroughput);

// The same through a pseudo-terminal and the real port layer: kernel, Qt and receiver together.
void BM_ReceiverThroughputOverPty(benchmark::State& state) {
  PseudoTerminal line;
  kvortel::QtPortLayer port;
  BoundedLog log;
  kvortel::FrameReceiver receiver(port, log);
  std::int64_t frames = 0;
  // Tells the loop below when a whole stream has arrived.
  receiver.SetOnFrame([&frames] { ++frames; });
  kvortel::SerialLink link(
      port, receiver, [](const std::function<void()>& work) { work(); }, [](const std::string&) {});
  kvortel::OpenPort(port, line.SlaveName(), 14);
  const std::string stream = FrameStream(200);
  for (auto _ : state) {
    // The count runs on across passes, so each pass waits for 200 more than it began with. Writing
    // the bytes does not yet mean that their frames were received.
    const std::int64_t target = frames + 200;
    line.Write(stream);
    while (frames < target) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(stream.size()));
}
BENCHMARK(BM_ReceiverThroughputOverPty);

}  // namespace

int main(int argc, char** argv) {
  // Qt's event loop needs an application object before the benchmarks run, and BENCHMARK_MAIN
  // would create none.
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
