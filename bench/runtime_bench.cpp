// The costs every polling cycle pays: starting a script process and decoding its output.
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "runtime/child_process.hpp"
#include "runtime/utf8.hpp"

namespace {

void BM_RunProcess(benchmark::State& state) {
  std::vector<std::string> args = {"quavely"};
  for (auto _ : state) {
    // The CPU column covers this thread alone, so time spent blocked on the child shows only in
    // the wall-clock column.
    auto result = app_lib::runtime::run_process("echo", args);
    benchmark::DoNotOptimize(result);
  }
}
BENCHMARK(BM_RunProcess)->Unit(benchmark::kMicrosecond);

void BM_Utf8Lossy(benchmark::State& state) {
  // Each 25-byte repeat mixes ASCII, two-, three- and four-byte sequences and 0xFF, which is never
  // valid UTF-8; 2622 repeats give 65550 bytes.
  std::string text;
  while (text.size() < 64 * 1024) text += "Caf\xC3\xA9 del Mar \xE2\x80\x94 \xF0\x9F\x8E\xB5 \xFF ";
  for (auto _ : state) benchmark::DoNotOptimize(app_lib::runtime::utf8_lossy(text));
  // Throughput counts input bytes, not the decoded length.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_Utf8Lossy);

}  // namespace
