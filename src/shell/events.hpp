#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/json.hpp"

namespace shell {

// Where events leave the core for the pages; the backend delivers them to each
// window's page on the main thread.
class PageSink {
 public:
  virtual ~PageSink() = default;
  // `label` empty: every window.
  virtual void deliver(std::string_view name, const std::string& payload,
                       std::string_view label) = 0;
};

// Events between core and pages. Core listeners run on the emitting thread.
class EventBus {
 public:
  using Handler = std::function<void(const std::string& payload)>;
  using ListenerId = std::uint64_t;

  ListenerId listen(std::string name, Handler handler);
  void unlisten(ListenerId id);

  std::expected<void, std::string> emit(std::string_view name, const Json& payload);
  std::expected<void, std::string> emit_to(std::string_view label, std::string_view name,
                                           const Json& payload);

  void set_page_sink(PageSink* sink);

 private:
  std::expected<void, std::string> send(std::string_view label, std::string_view name,
                                        const Json& payload);

  struct Listener {
    ListenerId id;
    std::string name;
    Handler handler;
  };
  std::mutex mutex_;
  std::vector<Listener> listeners_;
  ListenerId next_id_ = 1;
  PageSink* sink_ = nullptr;
};

}  // namespace shell
