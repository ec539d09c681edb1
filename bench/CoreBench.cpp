#include <benchmark/benchmark.h>

#include <string>

#include "core/Crc16.h"
#include "core/TextToInt.h"

namespace {

// Every word of every script is hashed on each frame and tick.
void BM_WordHash(benchmark::State& state) {
  kvortel::Crc16 crc;
  crc.CrcInitTable(kvortel::kWordHashPolynomial);
  const std::string word = "warning_off";
  for (auto _ : state) benchmark::DoNotOptimize(crc.WordHash(word));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(word.size()));
}
BENCHMARK(BM_WordHash);

void BM_TextToInt(benchmark::State& state) {
  const std::string text = "  -0x7FFF";
  for (auto _ : state) benchmark::DoNotOptimize(kvortel::TextToInt(text));
}
BENCHMARK(BM_TextToInt);

}  // namespace
