// The program's 2048-point real transform against a DFT in double precision and
// against KissFFT, on signals that reach every bin and every butterfly.
#include "audio/fft.hpp"

#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

#include <gtest/gtest.h>
#include <kiss_fftr.h>

namespace {

namespace audio = app_lib::audio;
using audio::kBins;
using audio::kFftSize;

// Sums the definition directly, one full pass over the samples for each bin, so it shares no
// butterflies or twiddle tables with the transform under test.
std::vector<std::complex<double>> dft(const std::array<float, kFftSize>& x) {
  std::vector<std::complex<double>> bins(kBins);
  for (std::size_t k = 0; k < kBins; ++k) {
    for (std::size_t n = 0; n < kFftSize; ++n) {
      // The phase repeats every kFftSize steps, so the remainder keeps the angle within one turn
      // and its rounding small. For k = 1024 and n = 2047 the product 2096128 leaves 1024, an
      // angle of -pi.
      bins[k] += static_cast<double>(x[n]) *
                 std::polar(1.0, -2.0 * std::numbers::pi * static_cast<double>(k * n % kFftSize) /
                                     kFftSize);
    }
  }
  return bins;
}

struct Signal {
  const char* name;
  std::array<float, kFftSize> samples;
};

// The noise must stay last: the test of repeated transforms takes its reference from the back of
// this list.
std::vector<Signal> signals() {
  std::vector<Signal> all;
  Signal impulse{"impulse at 1", {}};
  // A single sample away from index 0 gives every bin magnitude 1 with a phase that turns with k,
  // so a misplaced bin shows.
  impulse.samples[1] = 1.0f;
  all.push_back(impulse);
  Signal last{"impulse at 2047", {}};
  last.samples[2047] = 1.0f;
  all.push_back(last);
  Signal dc{"constant", {}};
  // All the energy falls in bin 0, as 2048 * 0.25 = 512.
  dc.samples.fill(0.25f);
  all.push_back(dc);
  Signal nyquist{"alternating", {}};
  // The mirror case: the sum is 2048 in the last bin and zero elsewhere.
  for (std::size_t n = 0; n < kFftSize; ++n) nyquist.samples[n] = n % 2 ? -1.0f : 1.0f;
  all.push_back(nyquist);
  Signal chord{"three tones between bins", {}};
  // At w radians per sample a tone lies at bin w * 2048 / (2 * pi), here about 9.8, 554.1 and
  // 1010.4, so each one spreads over its neighbours.
  for (std::size_t n = 0; n < kFftSize; ++n) {
    const double t = static_cast<double>(n);
    chord.samples[n] = static_cast<float>(0.5 * std::sin(0.0301 * t) + 0.3 * std::cos(1.7 * t) +
                                          0.2 * std::sin(3.1 * t + 0.4));
  }
  all.push_back(chord);
  Signal noise{"noise", {}};
  std::uint32_t state = 2024;
  for (auto& sample : noise.samples) {
    // A xorshift generator with a fixed seed repeats the same noise on every run; the seed must
    // not be zero, which would stay zero. The remainder 0 to 20000 maps to -1 to 1.
    state ^= state << 13, state ^= state >> 17, state ^= state << 5;
    sample = static_cast<float>(state % 20001) / 10000.0f - 1.0f;
  }
  all.push_back(noise);
  return all;
}

TEST(Fft2048, GivesTheBinsOfTheDiscreteTransform) {
  auto plan = audio::make_fft_2048();
  kiss_fftr_cfg kiss = kiss_fftr_alloc(static_cast<int>(kFftSize), 0, nullptr, nullptr);
  ASSERT_NE(kiss, nullptr);
  for (const auto& signal : signals()) {
    std::array<audio::Complex, kBins> ours{};
    plan->forward(signal.samples, ours);
    std::vector<kiss_fft_cpx> theirs(kBins);
    kiss_fftr(kiss, signal.samples.data(), theirs.data());
    const auto exact = dft(signal.samples);
    // Starting at 1 keeps the tolerance above zero. The constant signal's largest bin of 512
    // allows an error of about 0.002, an impulse 0.000004.
    double scale = 1.0;
    for (const auto& bin : exact) scale = std::max(scale, std::abs(bin));
    for (std::size_t k = 0; k < kBins; ++k) {
      const std::complex<double> got(ours[k]);
      // Single precision over eleven stages: a few parts in a million of the largest bin.
      ASSERT_LT(std::abs(got - exact[k]), 4e-6 * scale) << signal.name << " bin " << k;
      // Twice the bound above, since both results carry single-precision rounding.
      ASSERT_LT(std::abs(got - std::complex<double>(theirs[k].r, theirs[k].i)), 8e-6 * scale)
          << signal.name << " bin " << k << " against KissFFT";
    }
    // For real input the first and last bins are sums of real terms, so their imaginary parts must
    // be exactly zero, without tolerance.
    EXPECT_EQ(ours[0].imag(), 0.0f) << signal.name;
    EXPECT_EQ(ours[kBins - 1].imag(), 0.0f) << signal.name;
  }
  kiss_fftr_free(kiss);
}

// A plan keeps scratch space: transforms in a row do not leak into each other.
TEST(Fft2048, EachTransformDependsOnItsOwnInputOnly) {
  auto plan = audio::make_fft_2048();
  const auto all = signals();
  std::array<audio::Complex, kBins> first{}, again{};
  plan->forward(all.back().samples, first);
  // The noise comes last again, so `again` ends with its bins, now computed after other signals.
  // Same input and same steps must give equal floats, hence no tolerance.
  for (const auto& signal : all) plan->forward(signal.samples, again);
  EXPECT_EQ(first, again);
}

}  // namespace
