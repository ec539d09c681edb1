#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <string>

#include "core/Cp1251.h"
#include "mqtt/MqttClient.h"
#include "mqtt/MqttPayloads.h"
#include "support/EventLoopWait.h"
#include "support/Mosquitto.h"

namespace {

// A typical 20-byte status frame, Cyrillic included, as the line delivers it.
const std::string& TypicalText() {
  static const std::string text = kvortel::Cp1251("Котёл t=21.5 ok  #12");
  return text;
}

// What every received frame costs before it reaches the network.
void BM_FrameJson(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(kvortel::FrameJson(35, 146, TypicalText()));
}
BENCHMARK(BM_FrameJson);

// The whole publish of a frame at QoS 0 to a local broker: JSON, libmosquitto, the socket write
// from the event loop.
void BM_PublishFrame(benchmark::State& state) {
  kvortel::testing::Mosquitto broker;
  kvortel::MqttSettings settings;
  settings.host = "127.0.0.1";
  settings.port = broker.Port();
  settings.clientId = "bench";
  kvortel::MqttClient client(settings);
  client.Start();
  if (!kvortel::testing::SpinUntil([&client] { return client.IsConnected(); })) {
    state.SkipWithError("no connection to mosquitto");
    return;
  }
  const std::string topic = "kvortel/frame";
  // A refused message (too much pending) is retried after the loop has written some: every
  // iteration is one frame on the wire, not a cheap drop.
  std::int64_t retries = 0;
  for (auto _ : state) {
    const std::string payload = kvortel::FrameJson(35, 146, TypicalText());
    while (!client.Publish(topic, payload)) {
      ++retries;
      QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
    }
    QCoreApplication::processEvents();
  }
  state.counters["retries"] = static_cast<double>(retries);
  client.Stop();
}
BENCHMARK(BM_PublishFrame);

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
