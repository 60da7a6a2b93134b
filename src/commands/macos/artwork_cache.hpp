#pragma once

#include <cstddef>
#include <list>
#include <string>
#include <utility>

namespace app_lib::commands::macos::artwork_fallback {

// Cover key to cover data URL, for the few tracks used most recently: the next
// cycles of a track find its cover, and a stream of new tracks, each with its own
// cover of a megabyte or so, does not grow it.
class ArtworkCache {
 public:
  static constexpr std::size_t kCapacity = 8;

  // The cover under `key`, which becomes the most recently used; null when absent.
  const std::string* find(const std::string& key) {
    auto it = touch(key);
    return it == entries_.end() ? nullptr : &it->second;
  }

  // Keeps `cover` under `key` as the most recently used, dropping the least
  // recently used past the capacity.
  void insert(std::string key, std::string cover) {
    if (auto it = touch(key); it != entries_.end()) {
      it->second = std::move(cover);
      return;
    }
    entries_.emplace_front(std::move(key), std::move(cover));
    if (entries_.size() > kCapacity) entries_.pop_back();
  }

  std::size_t size() const { return entries_.size(); }

 private:
  using Entries = std::list<std::pair<std::string, std::string>>;

  // The entry under `key`, moved to the front; end() when absent.
  Entries::iterator touch(const std::string& key) {
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
      if (it->first != key) continue;
      entries_.splice(entries_.begin(), entries_, it);
      return entries_.begin();
    }
    return entries_.end();
  }

  Entries entries_;  // most recently used first
};

}  // namespace app_lib::commands::macos::artwork_fallback
