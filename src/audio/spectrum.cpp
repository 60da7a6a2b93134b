#include "audio/spectrum.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "audio/saturate.hpp"

namespace app_lib::audio::spectrum {
namespace {

constexpr float kEdgeRatio = 1.2835689f;  // 400^(1/24) in single precision
constexpr std::size_t kTopBin = kSize / 2 - 1;

// q^n by repeated squaring in single precision, so every edge rounds the same way everywhere.
float power(float base, unsigned n) {
  float result = 1.0f;
  for (;;) {
    if (n & 1u) result *= base;
    n /= 2;
    if (n == 0) return result;
    base *= base;
  }
}

}  // namespace

std::array<Band, kBandCount> band_table(double sample_rate) {
  const auto rate = saturate::truncate<std::uint32_t>(sample_rate);
  const float bin_width = static_cast<float>(rate) * 0.00048828125f;
  std::array<Band, kBandCount> bands{};
  std::size_t first = 1;
  for (unsigned i = 1; i <= kBandCount; ++i) {
    // A zero bin width gives an infinite edge, which saturates to the top bin.
    const float edge = power(kEdgeRatio, i) * 40.0f / bin_width;
    const auto bin = saturate::truncate<std::uint64_t>(edge);
    const std::size_t last =
        bin < first ? first : static_cast<std::size_t>(std::min<std::uint64_t>(bin, kTopBin));
    bands[i - 1] = {first, last};
    first = std::min(last, kTopBin - 1) + 1;
  }
  return bands;
}

std::array<float, kSize> hann_window() {
  std::array<float, kSize> window{};
  for (std::size_t i = 0; i < kSize; ++i) {
    window[i] = (1.0f - std::cos((static_cast<float>(i) * 6.2831855f) * 0.00048828125f)) * 0.5f;
  }
  return window;
}

float level_of(float peak) {
  const float decibels = 20.0f * std::log10(std::max(peak, 1e-10f));
  return std::clamp((decibels + 70.0f) / 60.0f, 0.0f, 1.0f);
}

}  // namespace app_lib::audio::spectrum

namespace app_lib::audio {

using spectrum::band_table;
using spectrum::hann_window;
using spectrum::level_of;

SpectrumAnalyzer::SpectrumAnalyzer(double sample_rate, std::unique_ptr<Fft2048> plan)
    : plan_(std::move(plan)), window_(hann_window()), bands_(band_table(sample_rate)) {}

SpectrumFrame SpectrumAnalyzer::analyze(std::span<const float, kFftSize> samples) {
  for (std::size_t i = 0; i < kFftSize; ++i) work_[i] = samples[i] * window_[i];
  return levels();
}

SpectrumFrame SpectrumAnalyzer::analyze_buffer() {
  for (std::size_t i = 0; i < kFftSize; ++i) work_[i] *= window_[i];
  return levels();
}

SpectrumFrame SpectrumAnalyzer::levels() {
  plan_->forward(work_, spectrum_);
  constexpr float scale = 2.0f / static_cast<float>(kFftSize);
  SpectrumFrame frame{};
  for (std::size_t b = 0; b < kBandCount; ++b) {
    // The largest squared magnitude, in double as hypotf computes it, so that the
    // one square root taken gives the peak a hypotf per bin would. A magnitude
    // that is not a number fails the comparison and is skipped.
    double peak = 0.0;
    for (std::size_t j = bands_[b].first; j <= bands_[b].last; ++j) {
      const double re = spectrum_[j].real(), im = spectrum_[j].imag();
      const double squared = re * re + im * im;
      if (squared > peak) {
        peak = squared;
      } else if (std::isnan(squared) && (std::isinf(re) || std::isinf(im))) {
        peak = std::numeric_limits<double>::infinity();  // as hypot(inf, NaN) is inf
      }
    }
    frame[b] = level_of(static_cast<float>(std::sqrt(peak)) * scale);
  }
  return frame;
}

}  // namespace app_lib::audio
