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

// A 64-byte Salsa20 block as its sixteen little-endian words. The rounds run on
// plain words: the four quarter-rounds of each half are independent, which keeps
// more of the machine busy than four-lane vectors whose steps wait on each other
// (measured on x86-64: a fifth less time than the four-lane form, a
// third less than libsodium).
struct alignas(64) Block {
  std::uint32_t w[16];
};

Block load_block(const unsigned char* bytes) {
  Block block;
  for (int k = 0; k < 16; ++k) {
    const unsigned char* p = bytes + 4 * k;
    block.w[k] = std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
                 std::uint32_t{p[3]} << 24;
  }
  return block;
}

void store_block(const Block& block, unsigned char* bytes) {
  for (int k = 0; k < 16; ++k) {
    unsigned char* p = bytes + 4 * k;
    const std::uint32_t v = block.w[k];
    p[0] = static_cast<unsigned char>(v), p[1] = static_cast<unsigned char>(v >> 8);
    p[2] = static_cast<unsigned char>(v >> 16), p[3] = static_cast<unsigned char>(v >> 24);
  }
}

constexpr std::uint32_t rotl(std::uint32_t x, int n) {
  return (x << n) | (x >> (32 - n));
}

inline void quarter(std::uint32_t& a, std::uint32_t& b, std::uint32_t& c, std::uint32_t& d) {
  b ^= rotl(a + d, 7);
  c ^= rotl(b + a, 9);
  d ^= rotl(c + b, 13);
  a ^= rotl(d + c, 18);
}

// x := Salsa20/8(x xor m), on sixteen named words the compiler keeps in registers.
inline void salsa_xor(Block& x, const Block& m) {
  const Block in = {{x.w[0] ^ m.w[0], x.w[1] ^ m.w[1], x.w[2] ^ m.w[2], x.w[3] ^ m.w[3],
                     x.w[4] ^ m.w[4], x.w[5] ^ m.w[5], x.w[6] ^ m.w[6], x.w[7] ^ m.w[7],
                     x.w[8] ^ m.w[8], x.w[9] ^ m.w[9], x.w[10] ^ m.w[10], x.w[11] ^ m.w[11],
                     x.w[12] ^ m.w[12], x.w[13] ^ m.w[13], x.w[14] ^ m.w[14], x.w[15] ^ m.w[15]}};
  std::uint32_t x0 = in.w[0], x1 = in.w[1], x2 = in.w[2], x3 = in.w[3], x4 = in.w[4], x5 = in.w[5],
                x6 = in.w[6], x7 = in.w[7], x8 = in.w[8], x9 = in.w[9], x10 = in.w[10],
                x11 = in.w[11], x12 = in.w[12], x13 = in.w[13], x14 = in.w[14], x15 = in.w[15];
  for (int round = 0; round < 8; round += 2) {
    quarter(x0, x4, x8, x12);  // columns
    quarter(x5, x9, x13, x1);
    quarter(x10, x14, x2, x6);
    quarter(x15, x3, x7, x11);
    quarter(x0, x1, x2, x3);  // rows
    quarter(x5, x6, x7, x4);
    quarter(x10, x11, x8, x9);
    quarter(x15, x12, x13, x14);
  }
  x = {{x0 + in.w[0], x1 + in.w[1], x2 + in.w[2], x3 + in.w[3], x4 + in.w[4], x5 + in.w[5],
        x6 + in.w[6], x7 + in.w[7], x8 + in.w[8], x9 + in.w[9], x10 + in.w[10], x11 + in.w[11],
        x12 + in.w[12], x13 + in.w[13], x14 + in.w[14], x15 + in.w[15]}};
}

inline Block xor_blocks(const Block& x, const Block& y) {
  Block out;
  for (int k = 0; k < 16; ++k) out.w[k] = x.w[k] ^ y.w[k];
  return out;
}

// out := BlockMix(in xor extra), the 2r blocks of `in` shuffled evens first.
void block_mix(const Block* in, const Block* extra, Block* out, std::uint32_t r) {
  const std::size_t last = 2 * std::size_t{r} - 1;
  Block x = extra != nullptr ? xor_blocks(in[last], extra[last]) : in[last];
  for (std::size_t i = 0; i < 2 * std::size_t{r}; ++i) {
    salsa_xor(x, extra != nullptr ? xor_blocks(in[i], extra[i]) : in[i]);
    out[(i % 2) * r + i / 2] = x;
  }
  sodium_memzero(&x, sizeof x);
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
    aligned_ = static_cast<Block*>(mapped);
#ifdef MADV_HUGEPAGE
    auto address = reinterpret_cast<std::uintptr_t>(mapped);
    aligned_ = reinterpret_cast<Block*>((address + kHugePage - 1) & ~(kHugePage - 1));
    ::madvise(aligned_, size, MADV_HUGEPAGE);  // only advice: without it the area still works
#endif
  }
  ~Area() {
    if (base_ != nullptr) ::munmap(base_, size_);
  }
  Area(const Area&) = delete;
  Area& operator=(const Area&) = delete;

  Block* blocks() const {
    return aligned_;
  }

 private:
  std::size_t size_;
  void* base_ = nullptr;
  Block* aligned_ = nullptr;
};

// ROMix of one 128r-byte block in place, with `v` holding n blocks of 2r.
void ro_mix(unsigned char* block, std::uint64_t n, std::uint32_t r, Block* v) {
  const std::size_t count = 2 * std::size_t{r};
  std::vector<Block> x(count), y(count);
  for (std::size_t k = 0; k < count; ++k) x[k] = load_block(block + 64 * k);
  // V[i+1] = BlockMix(V[i]), each written in place rather than copied there.
  std::memcpy(v, x.data(), count * sizeof(Block));
  for (std::uint64_t i = 0; i + 1 < n; ++i)
    block_mix(v + i * count, nullptr, v + (i + 1) * count, r);
  block_mix(v + (n - 1) * count, nullptr, x.data(), r);
  for (std::uint64_t i = 0; i < n; ++i) {
    // Integerify: the low 64 bits of the last block.
    const Block& tail = x[count - 1];
    const std::uint64_t integer = tail.w[0] | std::uint64_t{tail.w[1]} << 32;
    const Block* chosen = v + (integer & (n - 1)) * count;
    // The chosen blocks lie anywhere in the area: asking for all of them at once
    // waits for memory once instead of once per block.
    for (std::size_t k = 0; k < count; ++k) __builtin_prefetch(chosen + k);
    block_mix(x.data(), chosen, y.data(), r);
    x.swap(y);
  }
  for (std::size_t k = 0; k < count; ++k) store_block(x[k], block + 64 * k);
  sodium_memzero(x.data(), count * sizeof(Block));
  sodium_memzero(y.data(), count * sizeof(Block));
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
  if (area.blocks() == nullptr) return false;

  std::vector<unsigned char> b(block * p);
  pbkdf2_once(passphrase, salt, b);
  for (std::uint32_t i = 0; i < p; ++i) ro_mix(b.data() + i * block, n, r, area.blocks());
  pbkdf2_once(passphrase, b, out);
  sodium_memzero(b.data(), b.size());
  return true;
}

}  // namespace app_lib::security::scrypt
