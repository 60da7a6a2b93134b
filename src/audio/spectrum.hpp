#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <span>

#include "audio/fft.hpp"
#include "audio/frames.hpp"

// 24 logarithmic band levels from 2048 samples, through a periodic Hann window
// and a 2048-point FFT.
namespace app_lib::audio::spectrum {

inline constexpr std::size_t kSize = kFftSize;

// FFT bins, both inclusive.
struct Band {
  std::size_t first;
  std::size_t last;
  friend bool operator==(const Band&, const Band&) = default;
};

// Band i ends at the bin of 40 Hz · 400^(i/24), the 24th at 16 kHz; every band
// holds at least one bin, and none goes beyond bin 1023.
std::array<Band, kBandCount> band_table(double sample_rate);

// w[i] = 0.5 · (1 − cos(2π·i/2048)).
std::array<float, kSize> hann_window();

// A band's peak magnitude as a level: −70 dB or less is 0, −10 dB or more is 1.
float level_of(float peak);

}  // namespace app_lib::audio::spectrum

namespace app_lib::audio {

class SpectrumAnalyzer {
 public:
  explicit SpectrumAnalyzer(double sample_rate, std::unique_ptr<Fft2048> plan = make_fft_2048());

  // The levels of `samples`, oldest first.
  SpectrumFrame analyze(std::span<const float, kFftSize> samples);

  // A source may write the samples here and have them analysed in place, as
  // `analyze` would, without a buffer of its own to go cold between frames.
  // The analysis windows them where they lie: each one needs them written anew.
  std::span<float, kFftSize> buffer() { return work_; }
  SpectrumFrame analyze_buffer();

  const std::array<spectrum::Band, kBandCount>& bands() const { return bands_; }

 private:
  // The levels of the windowed samples in work_.
  SpectrumFrame levels();

  std::unique_ptr<Fft2048> plan_;
  std::array<float, kFftSize> window_;
  std::array<spectrum::Band, kBandCount> bands_;
  // Aligned for the vector units of whichever FFT runs on them.
  alignas(64) std::array<float, kFftSize> work_{};
  alignas(64) std::array<Complex, kBins> spectrum_{};
};

}  // namespace app_lib::audio
