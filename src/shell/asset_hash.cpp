#include "shell/asset_hash.hpp"

#include <algorithm>
#include <limits>
#include <numeric>
#include <optional>

#include <fmt/format.h>

namespace app_lib::shell {
namespace {

constexpr std::uint32_t kFree = std::numeric_limits<std::uint32_t>::max();

// Places the largest buckets first, while the table is still empty enough for
// them; fails when some bucket finds no seed within the limit.
std::optional<PerfectHash> place(std::span<const std::string_view> keys, std::size_t bucket_count) {
  const std::size_t n = keys.size();
  std::vector<std::vector<std::uint32_t>> buckets(bucket_count);
  for (std::uint32_t i = 0; i < n; ++i) {
    buckets[asset_hash(keys[i], 0) % bucket_count].push_back(i);
  }
  std::vector<std::size_t> order(bucket_count);
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return buckets[a].size() > buckets[b].size();
  });

  // The last single keys probe for the few free slots left, about n tries each.
  const std::uint64_t max_seed =
      std::min<std::uint64_t>(std::max<std::uint64_t>(1u << 16, 64 * std::uint64_t{n}),
                              std::numeric_limits<std::uint32_t>::max());
  PerfectHash hash{std::vector<std::uint32_t>(bucket_count, 1),
                   std::vector<std::uint32_t>(n, kFree)};
  std::vector<std::size_t> taken;
  for (std::size_t bucket : order) {
    const auto& members = buckets[bucket];
    if (members.empty()) break;
    bool placed = false;
    for (std::uint64_t seed = 1; seed <= max_seed && !placed; ++seed) {
      taken.clear();
      for (std::uint32_t key : members) {
        const std::size_t slot = asset_hash(keys[key], static_cast<std::uint32_t>(seed)) % n;
        if (hash.slots[slot] != kFree || std::ranges::find(taken, slot) != taken.end()) break;
        taken.push_back(slot);
      }
      if (taken.size() != members.size()) continue;
      for (std::size_t j = 0; j < taken.size(); ++j) hash.slots[taken[j]] = members[j];
      hash.seeds[bucket] = static_cast<std::uint32_t>(seed);
      placed = true;
    }
    if (!placed) return std::nullopt;
  }
  return hash;
}

}  // namespace

std::expected<PerfectHash, std::string> build_perfect_hash(std::span<const std::string_view> keys) {
  if (keys.empty()) return PerfectHash{};
  if (keys.size() >= kFree) {
    return std::unexpected(fmt::format("too many keys for the table: {}", keys.size()));
  }
  std::vector<std::string_view> sorted(keys.begin(), keys.end());
  std::ranges::sort(sorted);
  if (auto repeated = std::ranges::adjacent_find(sorted); repeated != sorted.end()) {
    return std::unexpected(fmt::format("repeated key: {}", *repeated));
  }
  // Buckets of four keys on average keep the seed array small; smaller buckets
  // are the fallback should some bucket find no seed.
  for (std::size_t per_bucket : {4, 2, 1}) {
    if (auto hash = place(keys, (keys.size() + per_bucket - 1) / per_bucket)) return *hash;
  }
  return std::unexpected(fmt::format("no perfect hash found for {} keys", keys.size()));
}

}  // namespace app_lib::shell
