#pragma once

// The perfect hash of the embedded asset table. The generator that builds the
// table at build time and the lookup in the program both hash through this
// header, so the two can never disagree on where a path lands.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace app_lib::shell {

// FNV-1a over the key from a seeded basis, then a 64-bit avalanche: FNV alone
// leaves the low bits weak, and the table reduces with `%` by any count.
constexpr std::uint64_t asset_hash(std::string_view key, std::uint32_t seed) noexcept {
  std::uint64_t h = 0xcbf29ce484222325ull ^ (std::uint64_t{seed} * 0x9e3779b97f4a7c15ull);
  for (char c : key) {
    h ^= static_cast<unsigned char>(c);
    h *= 0x100000001b3ull;
  }
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdull;
  h ^= h >> 33;
  h *= 0xc4ceb9fe1a85ec53ull;
  h ^= h >> 33;
  return h;
}

// Hash-and-displace: seed 0 picks the key's bucket, the bucket's own seed
// picks its slot. `seeds` and `slot_count` must not be empty.
constexpr std::size_t asset_slot(std::string_view key, std::span<const std::uint32_t> seeds,
                                 std::size_t slot_count) noexcept {
  const std::uint32_t seed = seeds[asset_hash(key, 0) % seeds.size()];
  return static_cast<std::size_t>(asset_hash(key, seed) % slot_count);
}

struct PerfectHash {
  std::vector<std::uint32_t> seeds;  // one per bucket
  std::vector<std::uint32_t> slots;  // slot -> index into the keys, one slot per key
};

// Finds a seed for every bucket so that each key gets a slot of its own. The
// result depends only on the keys and their order. Fails on a repeated key.
std::expected<PerfectHash, std::string> build_perfect_hash(std::span<const std::string_view> keys);

}  // namespace app_lib::shell
