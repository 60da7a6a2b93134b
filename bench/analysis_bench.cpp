// One analysis frame as the emitter makes it (ring copy, window, FFT, bands,
// levels, smoothing), on the program's own plan and, side by side, on an
// FFTW single-precision plan as the reference. Prints the ratio of the two.
#include <cmath>
#include <cstdio>
#include <map>
#include <numbers>
#include <set>
#include <string>

#include <benchmark/benchmark.h>
#include <fftw3.h>

#include "audio/fft.hpp"
#include "audio/pcm.hpp"
#include "audio/ring.hpp"
#include "audio/smoothing.hpp"
#include "audio/spectrum.hpp"

namespace {

namespace audio = app_lib::audio;
using audio::Complex;
using audio::kFftSize;

// FFTW on the analyzer's own buffers, which are aligned as the plan's were.
class FftwFft2048 final : public audio::Fft2048 {
 public:
  FftwFft2048() {
    float* in = fftwf_alloc_real(kFftSize);
    fftwf_complex* out = fftwf_alloc_complex(audio::kBins);
    plan_ = fftwf_plan_dft_r2c_1d(static_cast<int>(kFftSize), in, out, FFTW_MEASURE);
    fftwf_free(in);
    fftwf_free(out);
  }
  ~FftwFft2048() override { fftwf_destroy_plan(plan_); }
  FftwFft2048(const FftwFft2048&) = delete;
  FftwFft2048& operator=(const FftwFft2048&) = delete;

  void forward(std::span<const float, kFftSize> input,
               std::span<Complex, audio::kBins> output) override {
    // FFTW reads the input without writing it, whatever the signature says.
    fftwf_execute_dft_r2c(plan_, const_cast<float*>(input.data()),
                          reinterpret_cast<fftwf_complex*>(output.data()));
  }

 private:
  fftwf_plan plan_;
};

// A ring that has wrapped, holding a chord over a little noise.
audio::SharedRing playing_ring() {
  auto ring = audio::make_shared_ring();
  std::uint32_t noise = 12345;
  for (int n = 0; n < 3000; ++n) {
    noise ^= noise << 13;
    noise ^= noise >> 17;
    noise ^= noise << 5;
    double t = n / 48000.0;
    double x = 0.3 * std::sin(2 * std::numbers::pi * 220 * t) +
               0.2 * std::sin(2 * std::numbers::pi * 1318.5 * t) + 1e-3 * (noise / 4294967296.0);
    ring->ring.push(static_cast<float>(x));
  }
  return ring;
}

void frame(benchmark::State& state, std::unique_ptr<audio::Fft2048> plan) {
  audio::PcmSource source(playing_ring(), audio::SpectrumAnalyzer(48000, std::move(plan)));
  audio::smoothing::Smoother smoother;
  for (auto _ : state) {
    auto bytes = smoother.process(source.next_frame());
    benchmark::DoNotOptimize(bytes);
  }
}

void BM_Frame_Ours(benchmark::State& state) {
  frame(state, audio::make_fft_2048());
}
BENCHMARK(BM_Frame_Ours)->Unit(benchmark::kMicrosecond);

void BM_Frame_FftwReference(benchmark::State& state) {
  frame(state, std::make_unique<FftwFft2048>());
}
BENCHMARK(BM_Frame_FftwReference)->Unit(benchmark::kMicrosecond);

// The transforms alone, to show what the rest of the frame costs.
void transform(benchmark::State& state, std::unique_ptr<audio::Fft2048> plan) {
  alignas(64) std::array<float, kFftSize> in{};
  alignas(64) std::array<Complex, audio::kBins> out{};
  for (std::size_t i = 0; i < kFftSize; ++i) in[i] = std::sin(0.1f * static_cast<float>(i));
  for (auto _ : state) {
    plan->forward(in, out);
    benchmark::DoNotOptimize(out);
  }
}

void BM_Transform_Ours(benchmark::State& state) {
  transform(state, audio::make_fft_2048());
}
BENCHMARK(BM_Transform_Ours)->Unit(benchmark::kMicrosecond);

void BM_Transform_FftwReference(benchmark::State& state) {
  transform(state, std::make_unique<FftwFft2048>());
}
BENCHMARK(BM_Transform_FftwReference)->Unit(benchmark::kMicrosecond);

// The console report, keeping each run's time per iteration for the ratio.
class Reporter final : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    // With repetitions the median stands for the benchmark.
    for (const auto& run : runs) {
      if (run.error_occurred) continue;
      const auto name = run.run_name.str();
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
        microseconds[name] = run.GetAdjustedRealTime();
        medians.insert(name);
      } else if (run.run_type == Run::RT_Iteration && !medians.contains(name)) {
        microseconds[name] = run.GetAdjustedRealTime();
      }
    }
  }
  std::map<std::string, double> microseconds;
  std::set<std::string> medians;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  Reporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  auto& t = reporter.microseconds;
  if (t.contains("BM_Frame_Ours") && t.contains("BM_Frame_FftwReference")) {
    double ours = t["BM_Frame_Ours"], reference = t["BM_Frame_FftwReference"];
    std::printf(
        "analysis frame: %.2f us (budget 25 us: %s); FFTW frame %.2f us; ratio %.2f (goal <= 2)\n",
        ours, ours <= 25 ? "met" : "MISSED", reference, ours / reference);
  }
  if (t.contains("BM_Transform_Ours") && t.contains("BM_Transform_FftwReference")) {
    std::printf("transform alone: ratio %.2f\n",
                t["BM_Transform_Ours"] / t["BM_Transform_FftwReference"]);
  }
  return 0;
}
