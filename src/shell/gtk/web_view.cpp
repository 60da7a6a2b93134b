// Web views: the relay of the pages' messages, the message handler and the navigation rules.
#include "shell/gtk/web_view.hpp"

#include <memory>

#include <fmt/format.h>

#include "config/contracts.hpp"
#include "runtime/log.hpp"
#include "runtime/utf8.hpp"
#include "shell/gtk/application.hpp"
#include "shell/gtk/graphics.hpp"
#include "shell/gtk/scheme.hpp"

namespace app_lib::shell::gtk {
namespace {

auto& log() {
  static auto logger = runtime::log::logger("app_lib::shell::gtk");
  return logger;
}

// The world the message handler lives in: page scripts cannot reach it.
constexpr const char* kBridgeWorld = "quavely-bridge";

GObjectPtr<WebKitUserContentManager> content_for(const std::string& label) {
  auto manager = GObjectPtr<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
  std::string pattern = page_pattern();
  const char* allow[] = {pattern.c_str(), nullptr};

  auto label_script = fmt::format(
      "Object.defineProperty(window, '__QUAVELY_LABEL__', {{ value: {}, writable: false, "
      "configurable: false }});",
      runtime::to_text(runtime::Json(label)));
  auto labelled = UserScriptPtr::adopt(
      webkit_user_script_new(label_script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr));
  webkit_user_content_manager_add_script(manager.get(), labelled.get());

  auto relay = UserScriptPtr::adopt(webkit_user_script_new_for_world(
      config::contracts::RELAY_JS.data(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kBridgeWorld, allow, nullptr));
  webkit_user_content_manager_add_script(manager.get(), relay.get());

  webkit_user_content_manager_register_script_message_handler_with_reply(manager.get(), "ipc",
                                                                         kBridgeWorld);
  return manager;
}

// Only the program's own pages, and blank frames that they create, may load; a
// program page only when the shell loads it. Once loaded, a page never navigates its
// window: a theme's link, form, area or base cannot take the widget to another page.
gboolean decide_policy(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                       bool& load_pending) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(navigation);
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  bool navigating = type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION;
  bool allowed =
      navigating && ((load_pending && is_own_page(uri)) || g_strcmp0(uri, "about:blank") == 0 ||
                     g_strcmp0(uri, "about:srcdoc") == 0);
  if (allowed && is_own_page(uri)) load_pending = false;
  if (allowed) {
    webkit_policy_decision_use(decision);
  } else {
    log()->warn("navigation refused: {}", uri != nullptr ? uri : "");
    webkit_policy_decision_ignore(decision);
  }
  return TRUE;
}

// A message waiting for its answer. JavaScriptCore objects are answered and let go of on
// the main thread only, whichever thread the answer comes from.
struct PendingReply {
  ScriptMessageReplyPtr reply;
  GObjectPtr<JSCContext> context;

  void answer(const Reply& result) const {
    if (result) {
      auto value = GObjectPtr<JSCValue>::adopt(
          jsc_value_new_string(context.get(), runtime::to_text(*result).c_str()));
      webkit_script_message_reply_return_value(reply.get(), value.get());
    } else {
      webkit_script_message_reply_return_error_message(
          reply.get(), runtime::to_text(runtime::Json(result.error())).c_str());
    }
  }
};

}  // namespace

WebView::WebView(std::string label, Options options, MessageHandler handler)
    : label_(std::move(label)),
      handler_(std::move(handler)),
      content_(content_for(label_)),
      view_(GObjectPtr<WebKitWebView>::adopt(WEBKIT_WEB_VIEW(g_object_ref_sink(
          g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", content_.get(),
                       "is-controlled-by-automation", options.automation, nullptr))))) {
  apply_acceleration(webkit_web_view_get_settings(view()), options.acceleration);
  if (options.transparent) {
    GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(view(), &clear);
  }
  // A web view asks for no size of its own, and GTK 3 gives a fixed-size window
  // with such a child at least 200 x 200: far more than a widget's theme.
  gtk_widget_set_size_request(widget(), 1, 1);

  g_signal_connect(content_.get(), "script-message-with-reply-received::ipc",
                   G_CALLBACK(+[](WebKitUserContentManager*, JSCValue* value,
                                  WebKitScriptMessageReply* reply, gpointer self) -> gboolean {
                     static_cast<WebView*>(self)->on_message(value, reply);
                     return TRUE;
                   }),
                   this);
  g_signal_connect(view(), "decide-policy",
                   G_CALLBACK(+[](WebKitWebView*, WebKitPolicyDecision* decision,
                                  WebKitPolicyDecisionType type, gpointer self) -> gboolean {
                     return decide_policy(decision, type,
                                          static_cast<WebView*>(self)->load_pending_);
                   }),
                   this);
  // The pages are an application, not documents: no reload or inspector menu.
  g_signal_connect(view(), "context-menu",
                   G_CALLBACK(+[](WebKitWebView*, WebKitContextMenu*, GdkEvent*,
                                  WebKitHitTestResult*, gpointer) { return TRUE; }),
                   nullptr);
  // Seen before the engine takes the event, which is let through.
  auto on_button = +[](GtkWidget*, GdkEventButton* event, gpointer self) -> gboolean {
    static_cast<WebView*>(self)->on_button(*event);
    return FALSE;
  };
  g_signal_connect(view(), "button-press-event", G_CALLBACK(on_button), this);
  g_signal_connect(view(), "button-release-event", G_CALLBACK(on_button), this);
  g_signal_connect(view(), "load-changed",
                   G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer self) {
                     if (event == WEBKIT_LOAD_FINISHED) static_cast<WebView*>(self)->on_loaded();
                   }),
                   this);
}

// The view may outlive its window for a while; it must not call back into this object then.
WebView::~WebView() {
  g_signal_handlers_disconnect_by_data(content_.get(), this);
  g_signal_handlers_disconnect_by_data(view_.get(), this);
}

void WebView::load(std::string_view route) {
  load_pending_ = true;
  webkit_web_view_load_uri(view(), page_url(route).c_str());
}

bool call_page_function(WebKitWebView* view, const char* body,
                        std::initializer_list<PageArgument> arguments) {
  for (const auto& argument : arguments) {
    if (!g_utf8_validate(argument.text.data(), static_cast<gssize>(argument.text.size()),
                         nullptr)) {
      return false;
    }
  }
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE_VARDICT);
  for (const auto& argument : arguments) {
    g_variant_builder_add(&builder, "{sv}", argument.name,
                          g_variant_new_string(argument.text.c_str()));
  }
  // The engine takes a reference of its own and leaves the floating one: sunk here, or each
  // call's arguments would stay in this process.
  auto held = VariantPtr::adopt(g_variant_ref_sink(g_variant_builder_end(&builder)));
  webkit_web_view_call_async_javascript_function(view, body, -1, held.get(), nullptr, nullptr,
                                                 nullptr, nullptr, nullptr);
  return true;
}

void WebView::deliver_event(const std::string& name, const std::string& payload,
                            const std::string& target) {
  // A script with the payload written into it is a new program for the engine each time,
  // source and compiled code kept until a collection it sees no reason for: a stream of
  // 1 MB covers grew the web process by 30 MB a minute.
  static constexpr const char* kEntry =
      "window.__QUAVELY__ && window.__QUAVELY__.event(name, JSON.parse(payload), target);";
  if (!call_page_function(view(), kEntry,
                          {{"name", name}, {"payload", payload}, {"target", target}})) {
    log()->error("event {} not delivered to window {}: its text is not UTF-8",
                 runtime::excerpt(runtime::utf8_lossy(name)), label_);
  }
}

void WebView::on_message(JSCValue* value, WebKitScriptMessageReply* reply) {
  // Only the top frame of the program's own pages can reach the handler; this
  // guards against a view that has navigated elsewhere all the same.
  if (!is_own_page(webkit_web_view_get_uri(view()))) return;
  if (!jsc_value_is_string(value)) {
    webkit_script_message_reply_return_error_message(
        reply, runtime::to_text(runtime::Json("invalid message: not a text")).c_str());
    return;
  }
  CharsPtr text(jsc_value_to_string(value));
  auto* pending = new PendingReply{ScriptMessageReplyPtr::share(reply),
                                   GObjectPtr<JSCContext>::share(jsc_value_get_context(value))};
  handler_(label_, text.get(), [pending](Reply result) {
    on_main_thread([pending, result = std::move(result)] {
      std::unique_ptr<const PendingReply> answered(pending);
      answered->answer(result);
    });
  });
}

// A page asks to move its window only after the press has gone through the web
// process; the move must start from that press, not from where the pointer is by then.
void WebView::on_button(const GdkEventButton& event) {
  if (event.type == GDK_BUTTON_PRESS) {
    press_ = Press{event.button, static_cast<int>(event.x_root), static_cast<int>(event.y_root),
                   event.time};
  } else if (event.type == GDK_BUTTON_RELEASE && press_ && press_->button == event.button) {
    press_.reset();
  }
}

void WebView::follow_pointer_after_move(guint button) {
  struct Watch {
    GObjectPtr<WebKitWebView> view;
    GdkModifierType held;
    int polls_left;
  };
  if (button < 1 || button > 5) return;  // GDK has a held state for the first five only
  // A move lasts as long as the user drags; past a minute the watch gives up.
  constexpr unsigned kEveryMs = 50;
  auto* watch = new Watch{view_, static_cast<GdkModifierType>(GDK_BUTTON1_MASK << (button - 1)),
                          60'000 / kEveryMs};
  auto poll = +[](gpointer data) -> gboolean {
    auto* watch = static_cast<Watch*>(data);
    GtkWidget* widget = GTK_WIDGET(watch->view.get());
    GdkWindow* window = gtk_widget_get_window(widget);
    if (window == nullptr || --watch->polls_left <= 0) return G_SOURCE_REMOVE;
    GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(widget));
    GdkDevice* pointer = gdk_seat_get_pointer(seat);
    int x = 0, y = 0;
    GdkModifierType state{};
    gdk_window_get_device_position(window, pointer, &x, &y, &state);
    if ((state & watch->held) != 0) return G_SOURCE_CONTINUE;
    // The press's own grab never saw its release: ended, GDK tracks the pointer again.
    gdk_seat_ungrab(seat);
    int root_x = 0, root_y = 0;
    gdk_window_get_root_coords(window, x, y, &root_x, &root_y);
    bool inside =
        x >= 0 && y >= 0 && x < gdk_window_get_width(window) && y < gdk_window_get_height(window);
    // Inside, a motion where the pointer is; outside, the leave the grab kept from it.
    GdkEvent* event = gdk_event_new(inside ? GDK_MOTION_NOTIFY : GDK_LEAVE_NOTIFY);
    auto place = [&](auto& at) {
      at.window = GDK_WINDOW(g_object_ref(window));
      at.send_event = TRUE;
      at.time = GDK_CURRENT_TIME;
      at.x = x;
      at.y = y;
      at.x_root = root_x;
      at.y_root = root_y;
      at.state = state;
    };
    if (inside) {
      place(event->motion);
    } else {
      place(event->crossing);
      event->crossing.mode = GDK_CROSSING_NORMAL;
      event->crossing.detail = GDK_NOTIFY_ANCESTOR;
    }
    gdk_event_set_device(event, pointer);
    gtk_widget_event(widget, event);
    gdk_event_free(event);
    return G_SOURCE_REMOVE;
  };
  g_timeout_add_full(
      G_PRIORITY_DEFAULT, kEveryMs, poll, watch,
      +[](gpointer data) { delete static_cast<Watch*>(data); });
}

// Logs the load and, once the window has painted a frame after it, that it rendered.
void WebView::on_loaded() {
  log()->info("window {}: page loaded", label_);
  GtkWidget* window = gtk_widget_get_toplevel(widget());
  GdkFrameClock* clock = gtk_widget_get_frame_clock(window);
  if (clock == nullptr) return;
  g_signal_connect_data(
      clock, "after-paint", G_CALLBACK(+[](GdkFrameClock* clock, gpointer data) {
        log()->info("window {}: rendered", *static_cast<std::string*>(data));
        g_signal_handlers_disconnect_by_data(clock, data);
      }),
      new std::string(label_),
      +[](gpointer data, GClosure*) { delete static_cast<std::string*>(data); }, GConnectFlags{});
  gtk_widget_queue_draw(window);
}

}  // namespace app_lib::shell::gtk
