#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/json.hpp"

namespace app_lib::shell {

// Where events leave the core for the pages; the backend hands them to each
// listed window's page on the main thread.
class PageSink {
 public:
  virtual ~PageSink() = default;
  // `target`: the label the event was sent to, empty for every window.
  virtual void deliver(std::string_view name, const std::string& payload, std::string_view target,
                       const std::vector<std::string>& labels) = 0;
};

// Events between core and pages. Core listeners run on the emitting thread;
// a page gets an event only for names it listens to.
class EventBus {
 public:
  using Handler = std::function<void(const std::string& payload)>;
  using ListenerId = std::uint64_t;

  ListenerId listen(std::string name, Handler handler);
  void unlisten(ListenerId id);

  void page_listen(const std::string& label, const std::string& name);
  void page_unlisten(const std::string& label, const std::string& name);
  void forget_page(const std::string& label);

  std::expected<void, std::string> emit(std::string_view name, const runtime::Json& payload);
  std::expected<void, std::string> emit_to(std::string_view label, std::string_view name,
                                           const runtime::Json& payload);

  void set_page_sink(PageSink* sink);

 private:
  std::expected<void, std::string> send(std::string_view target, std::string_view name,
                                        const runtime::Json& payload);

  struct Listener {
    ListenerId id;
    std::string name;
    Handler handler;
  };
  std::mutex mutex_;
  std::vector<Listener> listeners_;
  std::map<std::string, std::map<std::string, int, std::less<>>, std::less<>> pages_;
  ListenerId next_id_ = 1;
  PageSink* sink_ = nullptr;
};

}  // namespace app_lib::shell
