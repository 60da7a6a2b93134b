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

// Four 32-bit lanes; GCC and Clang both lower these to the machine's vector
// registers (SSE2, NEON) or to plain words where there are none.
using Lanes = std::uint32_t __attribute__((vector_size(16)));

inline Lanes rotl(Lanes x, int n) {
  return (x << n) | (x >> (32 - n));
}

template <int K>
inline Lanes turn(Lanes x) {
  return __builtin_shufflevector(x, x, K % 4, (K + 1) % 4, (K + 2) % 4, (K + 3) % 4);
}

// A 64-byte Salsa20 block held as its four diagonals, so that each quarter-round
// step works on four columns (or rows) at once: a = (x0 x5 x10 x15),
// b = (x4 x9 x14 x3), c = (x8 x13 x2 x7), d = (x12 x1 x6 x11). The whole working
// area is kept in this order; only the loads and stores at the edges convert.
struct Block {
  Lanes a, b, c, d;
};

constexpr int kDiagonal[16] = {0, 5, 10, 15, 4, 9, 14, 3, 8, 13, 2, 7, 12, 1, 6, 11};

// Word k of the diagonal order holds word kDiagonal[k] of the usual order.
Block load_block(const unsigned char* bytes) {
  std::uint32_t words[16];
  for (int k = 0; k < 16; ++k) {
    const unsigned char* p = bytes + 4 * kDiagonal[k];
    words[k] = std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
               std::uint32_t{p[3]} << 24;
  }
  Block block;
  std::memcpy(&block, words, sizeof block);
  sodium_memzero(words, sizeof words);
  return block;
}

void store_block(const Block& block, unsigned char* bytes) {
  std::uint32_t words[16];
  std::memcpy(words, &block, sizeof words);
  for (int k = 0; k < 16; ++k) {
    unsigned char* p = bytes + 4 * kDiagonal[k];
    const std::uint32_t v = words[k];
    p[0] = static_cast<unsigned char>(v), p[1] = static_cast<unsigned char>(v >> 8);
    p[2] = static_cast<unsigned char>(v >> 16), p[3] = static_cast<unsigned char>(v >> 24);
  }
  sodium_memzero(words, sizeof words);
}

// x := Salsa20/8(x xor m).
inline void salsa_xor(Block& x, const Block& m) {
  Lanes a = x.a ^ m.a, b = x.b ^ m.b, c = x.c ^ m.c, d = x.d ^ m.d;
  const Block in{a, b, c, d};
  for (int round = 0; round < 8; round += 2) {
    // Columns.
    b ^= rotl(a + d, 7), c ^= rotl(b + a, 9), d ^= rotl(c + b, 13), a ^= rotl(d + c, 18);
    // Rows: the same steps once the diagonals are turned so rows line up.
    b = turn<3>(b), c = turn<2>(c), d = turn<1>(d);
    d ^= rotl(a + b, 7), c ^= rotl(d + a, 9), b ^= rotl(c + d, 13), a ^= rotl(b + c, 18);
    b = turn<1>(b), c = turn<2>(c), d = turn<3>(d);
  }
  x = {a + in.a, b + in.b, c + in.c, d + in.d};
}

inline Block xor_blocks(const Block& x, const Block& y) {
  return {x.a ^ y.a, x.b ^ y.b, x.c ^ y.c, x.d ^ y.d};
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

  Block* blocks() const { return aligned_; }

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
    // Integerify: the low 64 bits of the last block, its words 0 and 1 (in the
    // diagonal order a[0] and d[1]).
    const Block& tail = x[count - 1];
    const std::uint64_t integer = tail.a[0] | std::uint64_t{tail.d[1]} << 32;
    block_mix(x.data(), v + (integer & (n - 1)) * count, y.data(), r);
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
