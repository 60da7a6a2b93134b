#pragma once

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <typeindex>
#include <unordered_map>

namespace app_lib::shell {

// Managed state: one shared value per type, registered once and then looked up by type.
class StateRegistry {
 public:
  // False when a value of this type is already registered (the first one stays).
  template <class T>
  bool manage(std::shared_ptr<T> value) {
    std::lock_guard lock(mutex_);
    return values_.try_emplace(std::type_index(typeid(T)), std::move(value)).second;
  }

  template <class T>
  T* try_get() const {
    std::lock_guard lock(mutex_);
    auto it = values_.find(std::type_index(typeid(T)));
    return it == values_.end() ? nullptr : static_cast<T*>(it->second.get());
  }

  // For state that start-up always registers; a missing one is a programming error.
  template <class T>
  T& get() const {
    if (T* value = try_get<T>()) return *value;
    std::fprintf(stderr, "state not managed: %s\n", typeid(T).name());
    std::abort();
  }

 private:
  mutable std::mutex mutex_;
  std::unordered_map<std::type_index, std::shared_ptr<void>> values_;
};

}  // namespace app_lib::shell
