#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "commands/macos/artwork_cache.hpp"

namespace {

using app_lib::commands::macos::artwork_fallback::ArtworkCache;

// Which of `keys` the cache still holds, in the order given.
std::vector<std::string> held(ArtworkCache& cache, const std::vector<std::string>& keys) {
  std::vector<std::string> found;
  for (const auto& key : keys) {
    if (cache.find(key) != nullptr) found.push_back(key);
  }
  return found;
}

TEST(ArtworkCache, KeepsTheMostRecentlyUsedCoversOnly) {
  const auto n = ArtworkCache::kCapacity;
  ArtworkCache cache;
  for (std::size_t i = 0; i < n; ++i)
    cache.insert("k" + std::to_string(i), "cover" + std::to_string(i));
  // A hit makes the oldest the newest: the next insert drops the second oldest.
  ASSERT_NE(cache.find("k0"), nullptr);
  EXPECT_EQ(*cache.find("k0"), "cover0");
  cache.insert("new", "fresh");
  EXPECT_EQ(cache.size(), n);
  EXPECT_EQ(held(cache, {"k0", "k1", "k2", "new"}), (std::vector<std::string>{"k0", "k2", "new"}));
  // A key stored again replaces its cover and takes no second place.
  cache.insert("k2", "again");
  EXPECT_EQ(cache.size(), n);
  EXPECT_EQ(*cache.find("k2"), "again");
}

TEST(ArtworkCache, AStreamOfNewTracksLeavesItAtItsCapacity) {
  ArtworkCache cache;
  for (int i = 0; i < 1000; ++i) {
    cache.insert("track" + std::to_string(i), std::string(1024, 'x'));
    ASSERT_LE(cache.size(), ArtworkCache::kCapacity);
  }
  EXPECT_EQ(cache.find("track0"), nullptr);
  EXPECT_NE(cache.find("track999"), nullptr);
}

}  // namespace
