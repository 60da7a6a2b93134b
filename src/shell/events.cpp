/*
 * Carries named events to listeners in the core and to the pages that asked for them. `emit` and
 * `emit_to` both end in `send`, which picks the receivers under the mutex, releases it, runs the
 * core handlers and then passes the page labels to the sink. The mutex guards the listeners, the
 * page counts and the sink pointer alike.
 */
#include "shell/events.hpp"

#include <algorithm>

namespace app_lib::shell {

EventBus::ListenerId EventBus::listen(std::string name, Handler handler) {
  std::lock_guard lock(mutex_);
  auto id = next_id_++;
  listeners_.push_back({id, std::move(name), std::move(handler)});
  return id;
}

void EventBus::unlisten(ListenerId id) {
  std::lock_guard lock(mutex_);
  // A `send` that has already copied its handlers still runs this one after it is removed here.
  std::erase_if(listeners_, [&](const Listener& l) { return l.id == id; });
}

void EventBus::page_listen(const std::string& label, const std::string& name) {
  std::lock_guard lock(mutex_);
  // Counts listeners per page and name: after two calls, one `page_unlisten` still leaves the page
  // listening.
  ++pages_[label][name];
}

void EventBus::page_unlisten(const std::string& label, const std::string& name) {
  std::lock_guard lock(mutex_);
  auto page = pages_.find(label);
  if (page == pages_.end()) return;
  auto it = page->second.find(name);
  // The name must go at zero, since `send` looks only at whether it is present, not at its count.
  if (it != page->second.end() && --it->second <= 0) page->second.erase(it);
}

void EventBus::forget_page(const std::string& label) {
  std::lock_guard lock(mutex_);
  pages_.erase(label);
}

void EventBus::set_page_sink(PageSink* sink) {
  std::lock_guard lock(mutex_);
  // The pointer is borrowed, not owned; null turns delivery to pages off.
  sink_ = sink;
}

std::expected<void, std::string> EventBus::emit(std::string_view name,
                                                const runtime::Json& payload) {
  return send({}, name, payload);
}

std::expected<void, std::string> EventBus::emit_to(std::string_view label, std::string_view name,
                                                   const runtime::Json& payload) {
  // `send` reads an empty target as every window, so an empty label must not get that far.
  if (label.empty()) return std::unexpected(std::string("a window label is required"));
  return send(label, name, payload);
}

std::expected<void, std::string> EventBus::send(std::string_view target, std::string_view name,
                                                const runtime::Json& payload) {
  if (name.empty()) return std::unexpected(std::string("an event name is required"));
  const std::string text = runtime::to_text(payload);
  std::vector<Handler> handlers;
  std::vector<std::string> labels;
  PageSink* sink;
  {
    std::lock_guard lock(mutex_);
    for (const auto& l : listeners_) {
      // The target narrows down pages only; core listeners also get events sent to a single
      // window.
      if (l.name == name) handlers.push_back(l.handler);
    }
    for (const auto& [label, names] : pages_) {
      if ((target.empty() || target == label) && names.contains(name)) labels.push_back(label);
    }
    sink = sink_;
  }
  // Handlers run unlocked so that they may listen or emit themselves.
  for (const auto& handler : handlers) handler(text);
  if (sink != nullptr) sink->deliver(name, text, target, labels);
  return {};
}

}  // namespace app_lib::shell
