#pragma once

#include <complex>
#include <cstddef>
#include <memory>
#include <span>

namespace app_lib::audio {

inline constexpr std::size_t kFftSize = 2048;
inline constexpr std::size_t kBins = kFftSize / 2 + 1;  // 0 … 1024; the rest mirror them
using Complex = std::complex<float>;

// The forward, unnormalised 2048-point transform of real samples: the same
// bins a complex transform gives for a zero imaginary part, at half the work.
// A plan may keep scratch space, so each user has its own.
class Fft2048 {
 public:
  virtual ~Fft2048() = default;
  virtual void forward(std::span<const float, kFftSize> input,
                       std::span<Complex, kBins> output) = 0;
};

// The program's plan.
std::unique_ptr<Fft2048> make_fft_2048();

}  // namespace app_lib::audio
