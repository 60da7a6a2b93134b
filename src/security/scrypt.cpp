#include "security/scrypt.hpp"

#include <sys/mman.h>

#include <cstddef>
#include <cstring>
#include <vector>

#include <sodium.h>

namespace app_lib::security::scrypt {
namespace {

using Bytes = std::span<const unsigned char>;

// Transparent huge pages are Linux's alone (macOS has no such advice): elsewhere
// the area is plain anonymous memory, with no alignment to pay for.
#ifdef MADV_HUGEPAGE
constexpr std::size_t kHugePage = std::size_t{2} << 20;
#else
constexpr std::size_t kHugePage = 0;
#endif

// PBKDF2-HMAC-SHA-256 with one iteration, all scrypt asks of it.
void pbkdf2_once(Bytes passphrase, Bytes salt, std::span<unsigned char> out) {
  // libsodium declares its pointers non-null, also for empty inputs.
  static const unsigned char none = 0;
  const unsigned char* key = passphrase.empty() ? &none : passphrase.data();
  const unsigned char* salt_bytes = salt.empty() ? &none : salt.data();
  crypto_auth_hmacsha256_state keyed;
  crypto_auth_hmacsha256_init(&keyed, key, passphrase.size());
  unsigned char block[crypto_auth_hmacsha256_BYTES];
  for (std::size_t done = 0, index = 1; done < out.size(); ++index) {
    crypto_auth_hmacsha256_state state = keyed;
    const unsigned char counter[4] = {
        static_cast<unsigned char>(index >> 24), static_cast<unsigned char>(index >> 16),
        static_cast<unsigned char>(index >> 8), static_cast<unsigned char>(index)};
    crypto_auth_hmacsha256_update(&state, salt_bytes, salt.size());
    crypto_auth_hmacsha256_update(&state, counter, sizeof counter);
    crypto_auth_hmacsha256_final(&state, block);
    std::size_t take = std::min(sizeof block, out.size() - done);
    std::memcpy(out.data() + done, block, take);
    done += take;
    sodium_memzero(&state, sizeof state);
  }
  sodium_memzero(block, sizeof block);
  sodium_memzero(&keyed, sizeof keyed);
}

inline std::uint32_t rotl(std::uint32_t x, int n) {
  return (x << n) | (x >> (32 - n));
}

// b := Salsa20/8(b xor x), in 32-bit words.
inline void salsa_xor(std::uint32_t* b, const std::uint32_t* x) {
  std::uint32_t in[16];
  std::uint32_t w[16];
  for (int i = 0; i < 16; ++i) w[i] = in[i] = b[i] ^ x[i];
  for (int round = 0; round < 8; round += 2) {
    w[4] ^= rotl(w[0] + w[12], 7), w[8] ^= rotl(w[4] + w[0], 9);
    w[12] ^= rotl(w[8] + w[4], 13), w[0] ^= rotl(w[12] + w[8], 18);
    w[9] ^= rotl(w[5] + w[1], 7), w[13] ^= rotl(w[9] + w[5], 9);
    w[1] ^= rotl(w[13] + w[9], 13), w[5] ^= rotl(w[1] + w[13], 18);
    w[14] ^= rotl(w[10] + w[6], 7), w[2] ^= rotl(w[14] + w[10], 9);
    w[6] ^= rotl(w[2] + w[14], 13), w[10] ^= rotl(w[6] + w[2], 18);
    w[3] ^= rotl(w[15] + w[11], 7), w[7] ^= rotl(w[3] + w[15], 9);
    w[11] ^= rotl(w[7] + w[3], 13), w[15] ^= rotl(w[11] + w[7], 18);
    w[1] ^= rotl(w[0] + w[3], 7), w[2] ^= rotl(w[1] + w[0], 9);
    w[3] ^= rotl(w[2] + w[1], 13), w[0] ^= rotl(w[3] + w[2], 18);
    w[6] ^= rotl(w[5] + w[4], 7), w[7] ^= rotl(w[6] + w[5], 9);
    w[4] ^= rotl(w[7] + w[6], 13), w[5] ^= rotl(w[4] + w[7], 18);
    w[11] ^= rotl(w[10] + w[9], 7), w[8] ^= rotl(w[11] + w[10], 9);
    w[9] ^= rotl(w[8] + w[11], 13), w[10] ^= rotl(w[9] + w[8], 18);
    w[12] ^= rotl(w[15] + w[14], 7), w[13] ^= rotl(w[12] + w[15], 9);
    w[14] ^= rotl(w[13] + w[12], 13), w[15] ^= rotl(w[14] + w[13], 18);
  }
  for (int i = 0; i < 16; ++i) b[i] = w[i] + in[i];
}

// out := BlockMix(in xor extra), the 2r 64-byte blocks of `in` shuffled evens first.
void block_mix(const std::uint32_t* in, const std::uint32_t* extra, std::uint32_t* out,
               std::uint32_t r) {
  std::uint32_t x[16];
  const std::size_t last = (2 * r - 1) * 16;
  for (int i = 0; i < 16; ++i) x[i] = in[last + i] ^ (extra != nullptr ? extra[last + i] : 0);
  std::uint32_t mixed[16];
  for (std::size_t i = 0; i < 2 * r; ++i) {
    for (int k = 0; k < 16; ++k) {
      mixed[k] = in[i * 16 + k] ^ (extra != nullptr ? extra[i * 16 + k] : 0);
    }
    salsa_xor(x, mixed);
    std::memcpy(out + ((i % 2) * r + i / 2) * 16, x, sizeof x);
  }
  sodium_memzero(x, sizeof x);
  sodium_memzero(mixed, sizeof mixed);
}

// The working area: anonymous memory, aligned to huge pages and advised for them
// where the system has them.
class Area {
 public:
  explicit Area(std::size_t size) : size_(size + kHugePage) {
    void* mapped =
        ::mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) return;
    base_ = mapped;
    aligned_ = static_cast<std::uint32_t*>(mapped);
#ifdef MADV_HUGEPAGE
    auto address = reinterpret_cast<std::uintptr_t>(mapped);
    aligned_ = reinterpret_cast<std::uint32_t*>((address + kHugePage - 1) & ~(kHugePage - 1));
    ::madvise(aligned_, size, MADV_HUGEPAGE);  // only advice: without it the area still works
#endif
  }
  ~Area() {
    if (base_ != nullptr) ::munmap(base_, size_);
  }
  Area(const Area&) = delete;
  Area& operator=(const Area&) = delete;

  std::uint32_t* words() const {
    return aligned_;
  }

 private:
  std::size_t size_;
  void* base_ = nullptr;
  std::uint32_t* aligned_ = nullptr;
};

std::uint32_t load32(const unsigned char* p) {
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
         std::uint32_t{p[3]} << 24;
}

void store32(unsigned char* p, std::uint32_t v) {
  p[0] = static_cast<unsigned char>(v), p[1] = static_cast<unsigned char>(v >> 8);
  p[2] = static_cast<unsigned char>(v >> 16), p[3] = static_cast<unsigned char>(v >> 24);
}

// ROMix of one 128r-byte block in place, with `v` holding n blocks.
void ro_mix(unsigned char* block, std::uint64_t n, std::uint32_t r, std::uint32_t* v) {
  const std::size_t words = 32 * std::size_t{r};
  std::vector<std::uint32_t> x(words), y(words);
  for (std::size_t k = 0; k < words; ++k) x[k] = load32(block + 4 * k);
  for (std::uint64_t i = 0; i < n; ++i) {
    std::memcpy(v + i * words, x.data(), words * 4);
    block_mix(x.data(), nullptr, y.data(), r);
    x.swap(y);
  }
  for (std::uint64_t i = 0; i < n; ++i) {
    // Integerify: the first word of the last 64-byte block, low 64 bits.
    std::uint64_t integer = x[words - 16] | std::uint64_t{x[words - 15]} << 32;
    block_mix(x.data(), v + (integer & (n - 1)) * words, y.data(), r);
    x.swap(y);
  }
  for (std::size_t k = 0; k < words; ++k) store32(block + 4 * k, x[k]);
  sodium_memzero(x.data(), words * 4);
  sodium_memzero(y.data(), words * 4);
}

}  // namespace

bool derive(Bytes passphrase, Bytes salt, std::uint64_t n, std::uint32_t r, std::uint32_t p,
            std::span<unsigned char> out) {
  if (n < 2 || (n & (n - 1)) != 0 || r == 0 || p == 0) return false;
  if (std::uint64_t{r} * p >= (std::uint64_t{1} << 30)) return false;
  const std::size_t block = 128 * std::size_t{r};
  if (n > SIZE_MAX / block / 2) return false;
  if (sodium_init() < 0) return false;
  Area area(block * n);
  if (area.words() == nullptr) return false;

  std::vector<unsigned char> b(block * p);
  pbkdf2_once(passphrase, salt, b);
  for (std::uint32_t i = 0; i < p; ++i) ro_mix(b.data() + i * block, n, r, area.words());
  pbkdf2_once(passphrase, b, out);
  sodium_memzero(b.data(), b.size());
  return true;
}

}  // namespace app_lib::security::scrypt
