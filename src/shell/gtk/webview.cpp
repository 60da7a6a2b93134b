// Web views: the page scheme, the pages' message handler, navigation rules and
// the windows that hold them.
#include <fmt/format.h>
#include <libsoup/soup.h>

#include "config/contracts.hpp"
#include "runtime/log.hpp"
#include "runtime/utf8.hpp"
#include "shell/gtk/backend.hpp"
#include "shell/gtk/run.hpp"

namespace shell::gtk {
namespace {

// The logger is made on the first call and shared by everything in this file after that.
auto& log() {
  static auto logger = runtime::log::logger("shell::gtk");
  return logger;
}

// The world the message handler lives in: page scripts cannot reach it.
constexpr const char* kBridgeWorld = "quavely-bridge";

std::string page_pattern() {
  return fmt::format("{}://*/*", kPageScheme);
}

// Compares the scheme up to and including its colon, so a longer scheme with the same beginning
// does not match. The host is not looked at, and null gives false.
bool is_own_page(const char* uri) {
  return uri != nullptr && g_str_has_prefix(uri, fmt::format("{}:", kPageScheme).c_str());
}

// Builds the scripts and the message handler for one window; the caller owns the returned
// reference. Both scripts run in the top frame at document start, before the page's own scripts,
// and only on addresses that match the page pattern.
WebKitUserContentManager* content_for(const std::string& label) {
  WebKitUserContentManager* manager = webkit_user_content_manager_new();
  std::string pattern = page_pattern();
  // The list ends with a null and borrows the text of `pattern`, which must therefore live until
  // both scripts have been made.
  const char* allow[] = {pattern.c_str(), nullptr};

  // The doubled braces are fmt's escape for single ones. Encoding the label as JSON makes it a
  // valid script literal, quotes included: main becomes value: "main". Page scripts can neither
  // overwrite nor redefine the property.
  auto label_script = fmt::format(
      "Object.defineProperty(window, '__QUAVELY_LABEL__', {{ value: {}, writable: false, "
      "configurable: false }});",
      to_text(Json(label)));
  WebKitUserScript* labelled =
      webkit_user_script_new(label_script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
  webkit_user_content_manager_add_script(manager, labelled);
  webkit_user_script_unref(labelled);

  // The relay runs in the same world as the handler registered below. With two different world
  // names it would not find the handler.
  WebKitUserScript* relay = webkit_user_script_new_for_world(
      config::contracts::RELAY_JS.data(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kBridgeWorld, allow, nullptr);
  webkit_user_content_manager_add_script(manager, relay);
  webkit_user_script_unref(relay);

  // The name `ipc` has to match the detail of the signal that create_window connects to.
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, "ipc",
                                                                         kBridgeWorld);
  return manager;
}

// Only the program's own pages, and blank frames that they create, may load.
gboolean decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                       WebKitPolicyDecisionType type, gpointer) {
  // FALSE leaves responses to WebKit's default handling; the rules below concern navigations.
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(navigation);
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  // A request for a new window has another decision type and is refused whatever its address. A
  // null address matches none of the three cases and is refused as well.
  bool allowed = type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
                 (is_own_page(uri) || g_strcmp0(uri, "about:blank") == 0 ||
                  g_strcmp0(uri, "about:srcdoc") == 0);
  if (allowed) {
    webkit_policy_decision_use(decision);
  } else {
    log()->warn("navigation refused: {}", uri != nullptr ? uri : "");
    webkit_policy_decision_ignore(decision);
  }
  // TRUE tells WebKit that the decision has been made here, whether it was to use or to ignore.
  return TRUE;
}

}  // namespace

// Registers on the default web context, which the views use because create_window names no other.
// It must run before the first page load. The backend itself is the callback's user data, so it
// has to outlive the requests.
void Backend::register_page_scheme() {
  WebKitWebContext* web = webkit_web_context_get_default();
  webkit_web_context_register_uri_scheme(
      web, kPageScheme,
      +[](WebKitURISchemeRequest* request, gpointer self) {
        static_cast<Backend*>(self)->serve(request);
      },
      this, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web);
  // Secure keeps the pages from counting as insecure content, and CORS-enabled lets cross-origin
  // requests address the scheme.
  webkit_security_manager_register_uri_scheme_as_secure(security, kPageScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kPageScheme);
}

// Looks the path up among the assets, with "/" for a null path. An unset lookup and an unknown
// path both end in a not-found error.
void Backend::serve(WebKitURISchemeRequest* request) {
  const char* path = webkit_uri_scheme_request_get_path(request);
  auto asset = context_.assets ? context_.assets(path != nullptr ? path : "/") : std::nullopt;
  if (!asset) {
    GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found: %s", path);
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  // The response is read after this function has returned, so the body moves to the heap. The
  // stream reads it in place, and the data attached to the stream deletes it when the stream is
  // finalized.
  auto* body = new std::string(std::move(asset->body));
  GInputStream* stream =
      g_memory_input_stream_new_from_data(body->data(), static_cast<gssize>(body->size()), nullptr);
  g_object_set_data_full(
      G_OBJECT(stream), "body", body,
      +[](gpointer data) { delete static_cast<std::string*>(data); });
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(body->size()));
  webkit_uri_scheme_response_set_content_type(response, asset->mime.c_str());
  // The policy goes with HTML only. As a prefix test this also covers "text/html; charset=utf-8".
  if (asset->mime.starts_with("text/html") && !context_.config.content_security_policy.empty()) {
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Security-Policy",
                                context_.config.content_security_policy.c_str());
    webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  }
  webkit_uri_scheme_request_finish_with_response(request, response);
  // Gives up this function's references; WebKit holds its own for as long as it still reads.
  g_object_unref(response);
  g_object_unref(stream);
}

// Creates a window, connects its view and starts loading its page. The label checks come before
// the first widget, so a refused configuration leaves nothing behind.
std::expected<void, std::string> Backend::create_window(const WindowConfig& config) {
  if (config.label.empty()) return std::unexpected(std::string("a window needs a label"));
  if (find(config.label) != nullptr) {
    return std::unexpected(
        fmt::format("a window labelled `{}` already exists", runtime::excerpt(config.label)));
  }
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  // The application keeps running while it has windows, so this also ties its lifetime to this
  // one.
  gtk_application_add_window(app_handle_, GTK_WINDOW(window));
  gtk_window_set_title(GTK_WINDOW(window), config.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(window), config.width, config.height);
  gtk_window_set_resizable(GTK_WINDOW(window), config.resizable);
  gtk_window_set_decorated(GTK_WINDOW(window), config.decorations);
  gtk_window_set_keep_above(GTK_WINDOW(window), config.always_on_top);
  gtk_window_set_accept_focus(GTK_WINDOW(window), config.focus);
  if (config.center) gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
  // Both the window and the program-wide setting must ask for transparency; either one turned off
  // gives an opaque window.
  bool transparent = config.transparent && context_.config.transparent_web_views;
  if (transparent) {
    // Only the page's own pixels are drawn: an RGBA visual and no window background.
    if (GdkVisual* visual = gdk_screen_get_rgba_visual(gtk_widget_get_screen(window))) {
      // A visual takes effect when the window is realized, so it has to be set before
      // gtk_widget_show_all at the end.
      gtk_widget_set_visual(window, visual);
    }
    gtk_widget_set_app_paintable(window, TRUE);
  }

  WebKitUserContentManager* content = content_for(config.label);
  auto* view =
      WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", content,
                                   "is-controlled-by-automation", options_.automation, nullptr));
  // The view holds its own reference to the manager, which keeps `content` valid for the signal
  // connection further down.
  g_object_unref(content);
  if (transparent) {
    // The view paints its own background on top of the window's, so it has to be cleared
    // separately.
    GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(view, &clear);
  }
  // A web view asks for no size of its own, and GTK 3 gives a fixed-size window
  // with such a child at least 200 x 200: far more than a widget's theme.
  gtk_widget_set_size_request(GTK_WIDGET(view), 1, 1);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  // Recorded before the load starts, because on_message and loaded find their window through this
  // list.
  windows_.push_back(std::make_unique<Window>(
      Window{config.label, GTK_WINDOW(window), view, config.always_on_top}));

  g_signal_connect(content, "script-message-with-reply-received::ipc",
                   G_CALLBACK(+[](WebKitUserContentManager* content, JSCValue* value,
                                  WebKitScriptMessageReply* reply, gpointer self) -> gboolean {
                     static_cast<Backend*>(self)->on_message(content, value, reply);
                     // TRUE tells WebKit that the reply is taken care of, even when the answer
                     // comes later.
                     return TRUE;
                   }),
                   this);
  g_signal_connect(view, "decide-policy", G_CALLBACK(decide_policy), nullptr);
  // The pages are an application, not documents: no reload or inspector menu.
  g_signal_connect(view, "context-menu",
                   G_CALLBACK(+[](WebKitWebView*, WebKitContextMenu*, GdkEvent*,
                                  WebKitHitTestResult*, gpointer) { return TRUE; }),
                   nullptr);
  g_signal_connect(view, "load-changed",
                   G_CALLBACK(+[](WebKitWebView* view, WebKitLoadEvent event, gpointer self) {
                     if (event == WEBKIT_LOAD_FINISHED) static_cast<Backend*>(self)->loaded(view);
                   }),
                   this);
  g_signal_connect(window, "destroy", G_CALLBACK(+[](GtkWidget* widget, gpointer self) {
                     static_cast<Backend*>(self)->on_destroyed(widget);
                   }),
                   this);

  // Turns the configured address into a route with a leading slash: "index.html" becomes "/",
  // "settings" becomes "/settings", and "/settings" stays as it is. Without the slash the route
  // would run into the host name.
  std::string route = config.url == "index.html" ? "/" : config.url;
  if (!route.starts_with('/')) route.insert(0, "/");
  webkit_web_view_load_uri(view, fmt::format("{}://localhost{}", kPageScheme, route).c_str());
  // A window configured as hidden still loads its page; Backend::show can bring it up later.
  if (config.visible) gtk_widget_show_all(window);
  return {};
}

void Backend::on_destroyed(GtkWidget* widget) {
  auto it = std::ranges::find_if(windows_,
                                 [&](const auto& w) { return GTK_WIDGET(w->window) == widget; });
  if (it == windows_.end()) return;
  // Copied because erasing the entry frees the Window that holds the label, which the event still
  // needs.
  std::string label = (*it)->label;
  // Erased before the event goes out, so whoever handles it already finds the label gone and free
  // for a new window.
  windows_.erase(it);
  if (app_ == nullptr) return;
  app_->events().forget_page(label);
  (void)app_->events().emit("window://destroyed", Json{{"label", label}});
}

// Finds the sending window by its content manager, since each view was created with its own. The
// label given to the router thus comes from windows_ and not from anything the page says about
// itself.
void Backend::on_message(WebKitUserContentManager* content, JSCValue* value,
                         WebKitScriptMessageReply* reply) {
  auto it = std::ranges::find_if(windows_, [&](const auto& w) {
    return webkit_web_view_get_user_content_manager(w->view) == content;
  });
  // Only the top frame of the program's own pages can reach the handler; this
  // guards against a view that has navigated elsewhere all the same.
  if (it == windows_.end() || !is_own_page(webkit_web_view_get_uri((*it)->view))) return;
  const Window& window = **it;
  if (!jsc_value_is_string(value)) {
    // The error text is encoded as JSON, like the errors the router returns, so the page can
    // decode both in the same way.
    webkit_script_message_reply_return_error_message(
        reply, to_text(Json("invalid message: not a text")).c_str());
    return;
  }
  gchar* text = jsc_value_to_string(value);
  std::string message(text);
  g_free(text);

  // The answer may come after this signal handler has returned, so the reply and the context are
  // each held by a reference. The callback below gives both back at its end and must therefore run
  // exactly once per message.
  webkit_script_message_reply_ref(reply);
  JSCContext* context = JSC_CONTEXT(g_object_ref(jsc_value_get_context(value)));
  router_->handle(window.label, message, [reply, context](Reply result) {
    // The router may answer on another thread, but the JavaScriptCore and WebKit objects belong to
    // the main one. The result moves along, as the callback may be over before the queued work
    // runs.
    on_main_thread([reply, context, result = std::move(result)] {
      if (result) {
        // Success returns the result as one string of JSON text, and failure returns the error in
        // the same encoding as an error message.
        JSCValue* answer = jsc_value_new_string(context, to_text(*result).c_str());
        webkit_script_message_reply_return_value(reply, answer);
        g_object_unref(answer);
      } else {
        webkit_script_message_reply_return_error_message(reply,
                                                         to_text(Json(result.error())).c_str());
      }
      webkit_script_message_reply_unref(reply);
      g_object_unref(context);
    });
  });
}

// Logs the load and, once the window has painted a frame after it, that it rendered.
void Backend::loaded(WebKitWebView* view) {
  for (const auto& w : windows_) {
    if (w->view != view) continue;
    log()->info("window {}: page loaded", w->label);
    GdkFrameClock* clock = gtk_widget_get_frame_clock(GTK_WIDGET(w->window));
    // A window that has not been realized, such as a hidden one, has no frame clock. Its load is
    // logged, but no rendering.
    if (clock == nullptr) return;
    // Works once: the handler disconnects itself after the first paint, and that frees the label
    // copy. The copy's address is also the key for disconnecting, so other handlers on the same
    // clock stay. The label is copied because the window may be gone before the paint.
    g_signal_connect_data(
        clock, "after-paint", G_CALLBACK(+[](GdkFrameClock* clock, gpointer data) {
          log()->info("window {}: rendered", *static_cast<std::string*>(data));
          g_signal_handlers_disconnect_by_data(clock, data);
        }),
        new std::string(w->label),
        +[](gpointer data, GClosure*) { delete static_cast<std::string*>(data); }, GConnectFlags{});
    // Asks for a frame, as an unchanged window might not paint again and the handler would keep
    // waiting.
    gtk_widget_queue_draw(GTK_WIDGET(w->window));
  }
}

}  // namespace shell::gtk
