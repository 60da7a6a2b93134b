// The 2048-point real transform as one 1024-point complex transform of the
// even and odd samples (radix 4, Stockham order, so no bit reversal), then the
// split into the real signal's bins. Four lanes at a time: GCC and Clang lower
// the vector type to SSE2 or NEON.
#include "audio/fft.hpp"

#include <array>
#include <cmath>
#include <cstring>
#include <numbers>

namespace app_lib::audio {
namespace {

using Lanes = float __attribute__((vector_size(16)));

constexpr std::size_t kHalf = kFftSize / 2;  // the complex transform's length
constexpr int kStages = 5;                   // 1024 = 4^5

inline Lanes load(const float* p) {
  Lanes v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
inline void store(float* p, Lanes v) {
  std::memcpy(p, &v, sizeof v);
}
inline Lanes broadcast(float x) {
  return Lanes{x, x, x, x};
}
inline Lanes reversed(Lanes v) {
  return __builtin_shufflevector(v, v, 3, 2, 1, 0);
}

struct Split {
  Lanes re, im;
};

inline Split operator+(Split a, Split b) {
  return {a.re + b.re, a.im + b.im};
}
inline Split operator-(Split a, Split b) {
  return {a.re - b.re, a.im - b.im};
}
inline Split operator*(Split a, Split w) {
  return {a.re * w.re - a.im * w.im, a.re * w.im + a.im * w.re};
}

// The four outputs of one radix-4 step, the last three turned by their twiddles.
struct Quad {
  Split o0, o1, o2, o3;
};

inline Quad butterfly(Split a, Split b, Split c, Split d, Split w1, Split w2, Split w3) {
  const Split apc = a + c, amc = a - c, bpd = b + d, bmd = b - d;
  // (a - c) ∓ i (b - d)
  const Split minus_j{amc.re + bmd.im, amc.im - bmd.re};
  const Split plus_j{amc.re - bmd.im, amc.im + bmd.re};
  return {apc + bpd, minus_j * w1, (apc - bpd) * w2, plus_j * w3};
}

// Rows become columns: lane l of vector k goes to lane k of vector l.
inline void transpose(Lanes& v0, Lanes& v1, Lanes& v2, Lanes& v3) {
  const Lanes t0 = __builtin_shufflevector(v0, v1, 0, 4, 1, 5);
  const Lanes t1 = __builtin_shufflevector(v0, v1, 2, 6, 3, 7);
  const Lanes t2 = __builtin_shufflevector(v2, v3, 0, 4, 1, 5);
  const Lanes t3 = __builtin_shufflevector(v2, v3, 2, 6, 3, 7);
  v0 = __builtin_shufflevector(t0, t2, 0, 1, 4, 5);
  v1 = __builtin_shufflevector(t0, t2, 2, 3, 6, 7);
  v2 = __builtin_shufflevector(t1, t3, 0, 1, 4, 5);
  v3 = __builtin_shufflevector(t1, t3, 2, 3, 6, 7);
}

class Radix4Fft2048 final : public Fft2048 {
 public:
  Radix4Fft2048() {
    // Stage s works on sub-transforms of n = 1024 / 4^s points: twiddles e^(-2πi kp/n).
    std::size_t n = kHalf;
    for (int stage = 0; stage < kStages; ++stage, n /= 4) {
      for (std::size_t p = 0; p < n / 4; ++p) {
        for (int k = 1; k <= 3; ++k) {
          const double angle = -2.0 * std::numbers::pi * static_cast<double>(k * p) / n;
          twiddles_[stage][k - 1].re[p] = static_cast<float>(std::cos(angle));
          twiddles_[stage][k - 1].im[p] = static_cast<float>(std::sin(angle));
        }
      }
    }
    for (std::size_t k = 0; k < kHalf; ++k) {
      const double angle = -2.0 * std::numbers::pi * static_cast<double>(k) / kFftSize;
      split_.re[k] = static_cast<float>(std::cos(angle));
      split_.im[k] = static_cast<float>(std::sin(angle));
    }
  }

  void forward(std::span<const float, kFftSize> input, std::span<Complex, kBins> output) override {
    float* xr = a_.re.data();
    float* xi = a_.im.data();
    float* yr = b_.re.data();
    float* yi = b_.im.data();
    first_stage(input.data(), xr, xi);
    std::size_t n = kHalf / 4, stride = 4;
    for (int stage = 1; stage < kStages; ++stage, n /= 4, stride *= 4) {
      later_stage(stage, n, stride, xr, xi, yr, yi);
      std::swap(xr, yr), std::swap(xi, yi);
    }
    split(xr, xi, output);
  }

 private:
  template <std::size_t N>
  struct Table {
    std::array<float, N> re, im;
  };

  Split twiddle(int stage, int k, std::size_t p) const {
    return {load(&twiddles_[stage][k].re[p]), load(&twiddles_[stage][k].im[p])};
  }

  // n = 1024, stride 1: four neighbouring butterflies at once, their outputs
  // transposed into place. It reads z[k] = x[2k] + i x[2k+1] straight from the
  // samples, which spares a pass through a buffer that would be cold at every frame.
  void first_stage(const float* x, float* yr, float* yi) const {
    constexpr std::size_t m = kHalf / 4;
    for (std::size_t p = 0; p < m; p += 4) {
      auto at = [&](std::size_t i) {
        const Lanes v0 = load(x + 2 * (p + i)), v1 = load(x + 2 * (p + i) + 4);
        return Split{__builtin_shufflevector(v0, v1, 0, 2, 4, 6),
                     __builtin_shufflevector(v0, v1, 1, 3, 5, 7)};
      };
      Quad q = butterfly(at(0), at(m), at(2 * m), at(3 * m), twiddle(0, 0, p), twiddle(0, 1, p),
                         twiddle(0, 2, p));
      transpose(q.o0.re, q.o1.re, q.o2.re, q.o3.re);
      transpose(q.o0.im, q.o1.im, q.o2.im, q.o3.im);
      const Split rows[4] = {q.o0, q.o1, q.o2, q.o3};
      for (std::size_t l = 0; l < 4; ++l) {
        store(yr + 4 * p + 4 * l, rows[l].re);
        store(yi + 4 * p + 4 * l, rows[l].im);
      }
    }
  }

  // Sub-transforms of n points interleaved `stride` apart (stride >= 4): four at once.
  void later_stage(int stage, std::size_t n, std::size_t stride, const float* xr, const float* xi,
                   float* yr, float* yi) const {
    const std::size_t m = n / 4;
    for (std::size_t p = 0; p < m; ++p) {
      const auto& t = twiddles_[stage];
      const Split w1{broadcast(t[0].re[p]), broadcast(t[0].im[p])};
      const Split w2{broadcast(t[1].re[p]), broadcast(t[1].im[p])};
      const Split w3{broadcast(t[2].re[p]), broadcast(t[2].im[p])};
      for (std::size_t q = 0; q < stride; q += 4) {
        auto at = [&](std::size_t j) {
          return Split{load(xr + q + stride * j), load(xi + q + stride * j)};
        };
        const Quad o = butterfly(at(p), at(p + m), at(p + 2 * m), at(p + 3 * m), w1, w2, w3);
        const Split outs[4] = {o.o0, o.o1, o.o2, o.o3};
        for (std::size_t k = 0; k < 4; ++k) {
          store(yr + q + stride * (4 * p + k), outs[k].re);
          store(yi + q + stride * (4 * p + k), outs[k].im);
        }
      }
    }
  }

  // X[k] = E[k] + e^(-2πik/2048) O[k], with E and O the transforms of the even
  // and odd samples: E[k] = (Z[k] + Z*[1024-k]) / 2, O[k] = (Z[k] - Z*[1024-k]) / 2i.
  void split(const float* zr, const float* zi, std::span<Complex, kBins> output) const {
    float* out = reinterpret_cast<float*>(output.data());
    output[0] = {zr[0] + zi[0], 0.0f};
    output[kHalf] = {zr[0] - zi[0], 0.0f};
    const Lanes half = broadcast(0.5f);
    std::size_t k = 1;
    for (; k + 3 < kHalf; k += 4) {
      const Lanes re = load(zr + k), im = load(zi + k);
      const Lanes mirror_re = reversed(load(zr + kHalf - k - 3));
      const Lanes mirror_im = -reversed(load(zi + kHalf - k - 3));
      const Split even{half * (re + mirror_re), half * (im + mirror_im)};
      const Split odd{half * (im - mirror_im), -half * (re - mirror_re)};
      const Split x = even + odd * Split{load(&split_.re[k]), load(&split_.im[k])};
      store(out + 2 * k, __builtin_shufflevector(x.re, x.im, 0, 4, 1, 5));
      store(out + 2 * k + 4, __builtin_shufflevector(x.re, x.im, 2, 6, 3, 7));
    }
    for (; k < kHalf; ++k) {
      const float re = zr[k], im = zi[k], mirror_re = zr[kHalf - k], mirror_im = -zi[kHalf - k];
      const float even_re = 0.5f * (re + mirror_re), even_im = 0.5f * (im + mirror_im);
      const float odd_re = 0.5f * (im - mirror_im), odd_im = -0.5f * (re - mirror_re);
      const float w_re = split_.re[k], w_im = split_.im[k];
      output[k] = {even_re + w_re * odd_re - w_im * odd_im,
                   even_im + w_re * odd_im + w_im * odd_re};
    }
  }

  // Per stage, the twiddles of its three turned outputs; at most 256 each.
  std::array<std::array<Table<kHalf / 4>, 3>, kStages> twiddles_{};
  Table<kHalf> split_{};
  // The two buffers the stages write in turn.
  alignas(64) Table<kHalf> a_{};
  alignas(64) Table<kHalf> b_{};
};

static_assert(sizeof(Complex) == 2 * sizeof(float), "std::complex<float> is two floats");

}  // namespace

std::unique_ptr<Fft2048> make_fft_2048() {
  return std::make_unique<Radix4Fft2048>();
}

}  // namespace app_lib::audio
