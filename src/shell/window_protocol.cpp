/*
 * Lets pages and the application open, query and change windows through the native layer.
 * add_operations registers the handlers: kWindowOperations covers calls on one window, which
 * target resolves, and separate lambdas cover listing, opening, dialogs and ending the process. No
 * window list is kept here; labels are looked up natively when they are needed. Exit and restart
 * reply to the page before they act, and events are handed to the main thread for delivery. The
 * protocol object must outlive the operations it registers, as their handlers hold a pointer to
 * it.
 */
#include "shell/window_protocol.hpp"

#include "runtime/log.hpp"

#include <algorithm>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "runtime/utf8.hpp"
#include "shell/store.hpp"

namespace app_lib::shell {
namespace {

// A size in pixels: a number from 1 to 100000, any fraction dropped.
std::optional<int> pixels_arg(const runtime::Json& args, std::string_view key) {
  auto it = args.find(key);
  if (it == args.end() || !it->is_number()) return std::nullopt;
  double value = it->get<double>();
  // Written as a negated range so that NaN fails too, and the cast below only sees values that
  // fit. 640.9 gives 640, while 0.5 is refused rather than cut to 0.
  if (!(value >= 1 && value <= 100000)) return std::nullopt;
  return static_cast<int>(value);
}

bool bool_or(const runtime::Json& args, std::string_view key, bool fallback) {
  auto it = args.find(key);
  // A value of another type counts as absent: the text "true" gives the fallback.
  return it != args.end() && it->is_boolean() ? it->get<bool>() : fallback;
}

std::size_t characters(std::string_view text) {
  // Counts the UTF-8 bytes that are not continuation bytes (10xxxxxx), that is, code points: "é"
  // as 0xC3 0xA9 takes two bytes and counts as one. An accent sent as its own code point counts
  // separately.
  return static_cast<std::size_t>(std::ranges::count_if(
      text, [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// A text argument the window shows; `fallback` when absent or not a text, if one is given.
std::expected<std::string, std::string> shown_text_arg(const runtime::Json& args,
                                                       std::string_view key, std::size_t max,
                                                       std::optional<std::string> fallback = {}) {
  auto it = args.find(key);
  // The fallback covers a missing or mistyped value only; a text that is too long is still an
  // error.
  if (fallback && (it == args.end() || !it->is_string())) return std::move(*fallback);
  auto text = text_arg(args, key);
  if (text && characters(*text) > max) {
    return std::unexpected(
        fmt::format("argument `{}` must be a text of at most {} characters", key, max));
  }
  return text;
}

Reply done(const std::expected<void, std::string>& result) {
  if (!result) return std::unexpected(result.error());
  return nullptr;
}

// Sizes and positions go to the pages in physical pixels.
runtime::Json physical(LogicalSize size, int scale) {
  // A 400 by 300 window at scale 2 is reported as 800 by 600.
  return runtime::Json{{"width", size.width * scale}, {"height", size.height * scale}};
}

runtime::Json physical(LogicalPosition position, int scale) {
  return runtime::Json{{"x", position.x * scale}, {"y", position.y * scale}};
}

Reply set_size(NativeWindow& w, const runtime::Json& args) {
  auto width = pixels_arg(args, "width"), height = pixels_arg(args, "height");
  // Both sizes must be good before the window is touched, so one bad value changes nothing.
  if (!width || !height) {
    return std::unexpected(std::string("arguments `width` and `height` must be sizes in pixels"));
  }
  w.set_size({*width, *height});
  return nullptr;
}

Reply set_always_on_top(NativeWindow& w, const runtime::Json& args) {
  auto it = args.find("alwaysOnTop");
  // There is no default here: a missing flag is an error, unlike in page_window, where it means
  // false.
  if (it == args.end() || !it->is_boolean()) {
    return std::unexpected(std::string("argument `alwaysOnTop` must be a boolean"));
  }
  w.set_keep_above(it->get<bool>());
  return nullptr;
}

Reply set_title(NativeWindow& w, const runtime::Json& args) {
  auto title = shown_text_arg(args, "title", kMaxTitleChars);
  if (!title) return std::unexpected(title.error());
  w.set_title(*title);
  return nullptr;
}

using WindowOperation = Reply (*)(NativeWindow&, const runtime::Json& args);

// The operations on one window. Outer answers as inner: the primitives know the window's own
// area only.
constexpr std::pair<const char*, WindowOperation> kWindowOperations[] = {
    {"window|title", [](NativeWindow& w, const runtime::Json&) -> Reply { return w.title(); }},
    {"window|is_visible",
     [](NativeWindow& w, const runtime::Json&) -> Reply { return w.is_visible(); }},
    {"window|is_focused",
     [](NativeWindow& w, const runtime::Json&) -> Reply { return w.is_focused(); }},
    {"window|is_decorated",
     [](NativeWindow& w, const runtime::Json&) -> Reply { return w.is_decorated(); }},
    {"window|is_resizable",
     [](NativeWindow& w, const runtime::Json&) -> Reply { return w.is_resizable(); }},
    {"window|is_always_on_top",
     [](NativeWindow& w, const runtime::Json&) -> Reply { return w.is_kept_above(); }},
    {"window|scale_factor",
     [](NativeWindow& w, const runtime::Json&) -> Reply { return w.scale_factor(); }},
    {"window|inner_size",
     [](NativeWindow& w, const runtime::Json&) -> Reply {
       return physical(w.size(), w.scale_factor());
     }},
    {"window|outer_size",
     [](NativeWindow& w, const runtime::Json&) -> Reply {
       return physical(w.size(), w.scale_factor());
     }},
    {"window|inner_position",
     [](NativeWindow& w, const runtime::Json&) -> Reply {
       return physical(w.position(), w.scale_factor());
     }},
    {"window|outer_position",
     [](NativeWindow& w, const runtime::Json&) -> Reply {
       return physical(w.position(), w.scale_factor());
     }},
    {"window|center", [](NativeWindow& w, const runtime::Json&) { return done(w.center()); }},
    {"window|close",
     [](NativeWindow& w, const runtime::Json&) -> Reply {
       w.close();
       return nullptr;
     }},
    {"window|set_focus",
     [](NativeWindow& w, const runtime::Json&) -> Reply {
       w.focus();
       return nullptr;
     }},
    {"window|set_always_on_top", set_always_on_top},
    {"window|set_size", set_size},
    {"window|set_title", set_title},
    {"window|start_dragging",
     [](NativeWindow& w, const runtime::Json&) { return done(w.start_dragging()); }},
};

// Windows that pages open are fixed panels without frame, title or shadow.
std::expected<WindowConfig, std::string> page_window(const runtime::Json& args) {
  auto label = text_arg(args, "label");
  if (!label) return std::unexpected(label.error());
  auto url = text_arg(args, "url");
  if (!url) return std::unexpected(url.error());
  // Stricter than create, which adds a missing slash for its other callers: from a page,
  // "settings" is an error.
  if (!url->starts_with('/')) {
    return std::unexpected(
        fmt::format("a window's url must be a route: {}", runtime::excerpt(*url)));
  }
  auto title = shown_text_arg(args, "title", kMaxTitleChars, "");
  if (!title) return std::unexpected(title.error());
  WindowConfig config;
  config.label = *label;
  config.url = *url;
  config.title = std::move(*title);
  // A size that is missing, mistyped or out of range falls back without an error, so width 0 asks
  // for a window 800 wide. set_size refuses the same value.
  config.width = pixels_arg(args, "width").value_or(800);
  config.height = pixels_arg(args, "height").value_or(600);
  // transparent, focus and visible are on unless the page turns them off; the other flags here are
  // off unless asked for.
  config.center = bool_or(args, "center", false);
  config.resizable = bool_or(args, "resizable", false);
  config.transparent = bool_or(args, "transparent", true);
  config.decorations = bool_or(args, "decorations", false);
  config.shadow = bool_or(args, "shadow", false);
  config.always_on_top = bool_or(args, "alwaysOnTop", false);
  config.focus = bool_or(args, "focus", true);
  config.visible = bool_or(args, "visible", true);
  return config;
}

MessageKind message_kind(std::string_view kind) {
  if (kind == "error") return MessageKind::error;
  if (kind == "warning") return MessageKind::warning;
  // An unknown kind still shows the dialog, as plain information.
  return MessageKind::info;
}

}  // namespace

WindowProtocol::WindowProtocol(NativeWindows& native) : native_(native) {}

std::expected<NativeWindow*, std::string> WindowProtocol::target(const OperationCall& call) const {
  NativeWindow* w = native_.find(call.label);
  // The caller's own window is the default. Once a label is given it alone decides: a bad or
  // unknown one is an error, so a mistyped name does not act on the caller's window.
  if (call.args.contains("label")) {
    auto label = text_arg(call.args, "label");
    if (!label) return std::unexpected(label.error());
    w = native_.find(*label);
  }
  if (w == nullptr) return std::unexpected(std::string("window not found"));
  return w;
}

void WindowProtocol::add_operations(Operations& ops) {
  for (const auto& [name, operation] : kWindowOperations) {
    // operation is a plain function pointer, copied into the handler. The window is resolved at
    // call time, as windows come and go after registration.
    ops.add(name, [this, operation](App&, OperationCall call) {
      auto w = target(call);
      if (!w) return call.respond(std::unexpected(w.error()));
      call.respond(operation(**w, call.args));
    });
  }
  auto labels = [this](App&, OperationCall call) {
    runtime::Json all = runtime::Json::array();
    for (auto& label : native_.labels()) all.push_back(std::move(label));
    call.respond(all);
  };
  ops.add("window|get_all_windows", labels);
  ops.add("webview|get_all_webviews", labels);

  ops.add("webview|create_webview_window", [this](App&, OperationCall call) {
    auto config = page_window(call.args);
    if (!config) return call.respond(std::unexpected(config.error()));
    call.respond(done(create(*config)));
  });

  ops.add("process|exit", [this](App&, OperationCall call) {
    auto code = call.args.find("code");
    int status = code != call.args.end() && code->is_number_integer() ? code->get<int>() : 0;
    // The reply goes first, since nothing can be sent once the process has ended.
    call.respond(nullptr);
    native_.exit(status);
  });
  ops.add("process|restart", [this](App& app, OperationCall call) {
    runtime::log::logger("app_lib::shell::window_protocol")
        ->info("restart asked by {}", call.label);
    call.respond(nullptr);
    // After the reply has gone out to the page; the new start reads what the stores hold.
    native_.later([this, &app] {
      // Without a store service there is nothing to save and the restart goes on.
      if (auto* stores = app.state().try_get<StoreService>()) stores->save_all();
      native_.restart();
    });
  });

  ops.add("dialog|message", [this](App&, OperationCall call) {
    auto text = shown_text_arg(call.args, "message", kMaxMessageChars);
    auto title = shown_text_arg(call.args, "title", kMaxTitleChars, "");
    auto ok_label = shown_text_arg(call.args, "okLabel", kMaxTitleChars, "OK");
    // The three texts are checked in this order, so with several bad ones the page hears about the
    // message first.
    for (const auto* read : {&text, &title, &ok_label}) {
      if (!*read) return call.respond(std::unexpected(read->error()));
    }
    MessageDialog dialog{
        .message = std::move(*text),
        .title = std::move(*title),
        .ok_label = std::move(*ok_label),
        .kind = message_kind(text_or(call.args, "kind", "info")),
    };
    // The reply is sent from the dialog's callback, so the page's call stays open until the native
    // side runs it.
    native_.message_dialog(call.label, dialog,
                           [respond = std::move(call.respond)] { respond(nullptr); });
  });
}

std::expected<void, std::string> WindowProtocol::create(const WindowConfig& config) {
  if (config.label.empty()) return std::unexpected(std::string("a window needs a label"));
  // Windows are found by label, so a second one with the same label could not be told apart.
  if (native_.find(config.label) != nullptr) {
    return std::unexpected(
        fmt::format("a window labelled `{}` already exists", runtime::excerpt(config.label)));
  }
  WindowConfig routed = config;
  // "index.html" becomes "/", "settings" becomes "/settings" and an empty url becomes "/". The
  // changes go into a copy, so the caller's config stays as it was.
  if (routed.url == "index.html") routed.url = "/";
  if (!routed.url.starts_with('/')) routed.url.insert(0, "/");
  return native_.create(routed);
}

// The payload carries the label so that listeners know which window went. A failure to emit is
// ignored, as the window is gone either way.
void WindowProtocol::destroyed(App& app, const std::string& label) {
  app.events().forget_page(label);
  (void)app.events().emit("window://destroyed", runtime::Json{{"label", label}});
}

bool WindowProtocol::exists(std::string_view label) const {
  return native_.find(label) != nullptr;
}

std::expected<void, std::string> WindowProtocol::show(std::string_view label) {
  NativeWindow* w = native_.find(label);
  if (w == nullptr) return std::unexpected(fmt::format("window not found: {}", label));
  w->show();
  return {};
}

std::expected<void, std::string> WindowProtocol::focus(std::string_view label) {
  NativeWindow* w = native_.find(label);
  if (w == nullptr) return std::unexpected(fmt::format("window not found: {}", label));
  w->focus();
  return {};
}

void WindowProtocol::deliver(std::string_view name, const std::string& payload,
                             std::string_view target, const std::vector<std::string>& labels) {
  if (labels.empty()) return;
  // The function may run after deliver has returned, when the views could point to freed text, so
  // name and target are copied into strings.
  native_.on_main_thread(
      [this, name = std::string(name), payload, target = std::string(target), labels] {
        for (const auto& label : labels) {
          // Looked up at delivery time: a window closed in the meantime is skipped and the
          // remaining labels still get the event.
          if (NativeWindow* w = native_.find(label)) w->deliver_event(name, payload, target);
        }
      });
}

}  // namespace app_lib::shell
