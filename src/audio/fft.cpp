#include "audio/fft.hpp"

#include <cstdio>
#include <cstdlib>

#include <kiss_fftr.h>

namespace app_lib::audio {
namespace {

static_assert(sizeof(kiss_fft_cpx) == sizeof(Complex), "std::complex<float> is two floats");

class KissFft2048 final : public Fft2048 {
 public:
  KissFft2048() : config_(kiss_fftr_alloc(static_cast<int>(kFftSize), 0, nullptr, nullptr)) {
    if (config_ == nullptr) {
      std::fputs("out of memory for the FFT plan\n", stderr);
      std::abort();
    }
  }
  ~KissFft2048() override { kiss_fftr_free(config_); }
  KissFft2048(const KissFft2048&) = delete;
  KissFft2048& operator=(const KissFft2048&) = delete;

  void forward(std::span<const float, kFftSize> input, std::span<Complex, kBins> output) override {
    kiss_fftr(config_, input.data(), reinterpret_cast<kiss_fft_cpx*>(output.data()));
  }

 private:
  kiss_fftr_cfg config_;
};

}  // namespace

std::unique_ptr<Fft2048> make_kiss_fft_2048() {
  return std::make_unique<KissFft2048>();
}

}  // namespace app_lib::audio
