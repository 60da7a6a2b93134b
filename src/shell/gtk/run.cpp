#include "shell/gtk/run.hpp"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include <fmt/format.h>
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "runtime/log.hpp"
#include "shell/deep_links.hpp"
#include "shell/store.hpp"

namespace shell::gtk {
namespace {

auto& log() {
  static auto logger = runtime::log::logger("shell::gtk");
  return logger;
}

struct Window {
  std::string label;
  GtkWindow* window;
  WebKitWebView* view;
};

class Backend final : public Windows, public PageSink {
 public:
  Backend(const Builder& builder, Context context)
      : builder_(builder), context_(std::move(context)) {}

  int run(int argc, char** argv) {
    app_handle_ =
        gtk_application_new(context_.config.identifier.c_str(), G_APPLICATION_HANDLES_COMMAND_LINE);
    g_signal_connect(app_handle_, "startup", G_CALLBACK(+[](GApplication*, gpointer self) {
                       static_cast<Backend*>(self)->on_startup();
                     }),
                     this);
    g_signal_connect(app_handle_, "command-line",
                     G_CALLBACK(+[](GApplication*, GApplicationCommandLine* line, gpointer self) {
                       return static_cast<Backend*>(self)->on_command_line(line);
                     }),
                     this);
    g_signal_connect(app_handle_, "shutdown", G_CALLBACK(+[](GApplication*, gpointer self) {
                       static_cast<Backend*>(self)->on_shutdown();
                     }),
                     this);
    int status = g_application_run(G_APPLICATION(app_handle_), argc, argv);
    g_object_unref(app_handle_);
    return status;
  }

  bool exists(std::string_view label) const override { return find(label) != nullptr; }

  std::expected<void, std::string> show(std::string_view label) override {
    const Window* w = find(label);
    if (w == nullptr) return std::unexpected(fmt::format("window not found: {}", label));
    gtk_widget_show_all(GTK_WIDGET(w->window));
    return {};
  }

  std::expected<void, std::string> focus(std::string_view label) override {
    const Window* w = find(label);
    if (w == nullptr) return std::unexpected(fmt::format("window not found: {}", label));
    gtk_window_present(w->window);
    return {};
  }

  void deliver(std::string_view name, const std::string& payload, std::string_view label) override {
    auto script = fmt::format("window.__QUAVELY__ && window.__QUAVELY__.event({}, {});",
                              to_text(Json(name)), payload);
    on_main_thread([this, script = std::move(script), label = std::string(label)] {
      for (const auto& w : windows_) {
        if (!label.empty() && w.label != label) continue;
        webkit_web_view_evaluate_javascript(w.view, script.c_str(), -1, nullptr, nullptr, nullptr,
                                            nullptr, nullptr);
      }
    });
  }

 private:
  const Window* find(std::string_view label) const {
    for (const auto& w : windows_) {
      if (w.label == label) return &w;
    }
    return nullptr;
  }

  // Runs `fn` on the main loop: now when called there, else queued.
  static void on_main_thread(std::function<void()> fn) {
    if (g_main_context_is_owner(g_main_context_default())) {
      fn();
      return;
    }
    g_main_context_invoke_full(
        nullptr, G_PRIORITY_DEFAULT,
        +[](gpointer data) -> gboolean {
          (*static_cast<std::function<void()>*>(data))();
          return G_SOURCE_REMOVE;
        },
        new std::function<void()>(std::move(fn)),
        +[](gpointer data) { delete static_cast<std::function<void()>*>(data); });
  }

  void on_startup() {
    // Never destroyed: detached command tasks may use it until the process ends.
    static App* const app = new App(context_.config, *this);
    app_ = app;
    app_->events().set_page_sink(this);
    builder_.apply_plugins(*app_);
    register_page_scheme();
    for (const auto& config : context_.config.windows) {
      if (auto created = create_window(config); !created) {
        std::fprintf(stderr, "Failed to setup app: %s\n", created.error().c_str());
        std::exit(1);
      }
    }
    g_unix_signal_add(SIGINT, quit_on_signal, app_handle_);
    g_unix_signal_add(SIGTERM, quit_on_signal, app_handle_);
    if (builder_.setup_step()) builder_.setup_step()(*app_);
  }

  static gboolean quit_on_signal(gpointer app) {
    g_application_quit(G_APPLICATION(app));
    return G_SOURCE_CONTINUE;
  }

  int on_command_line(GApplicationCommandLine* line) {
    int argc = 0;
    gchar** argv = g_application_command_line_get_arguments(line, &argc);
    std::vector<std::string> args(argv + std::min(argc, 1), argv + argc);
    g_strfreev(argv);
    const char* cwd = g_application_command_line_get_cwd(line);
    if (g_application_command_line_get_is_remote(line) && builder_.second_instance()) {
      builder_.second_instance()(*app_, args, cwd != nullptr ? cwd : "");
    }
    if (auto* links = app_->state().try_get<DeepLinks>()) links->handle_arguments(args);
    return 0;
  }

  void on_shutdown() {
    if (app_ == nullptr) return;
    if (auto* stores = app_->state().try_get<StoreService>()) stores->save_all();
    app_->events().set_page_sink(nullptr);
  }

  void register_page_scheme() {
    WebKitWebContext* web = webkit_web_context_get_default();
    webkit_web_context_register_uri_scheme(
        web, kPageScheme,
        +[](WebKitURISchemeRequest* request, gpointer self) {
          static_cast<Backend*>(self)->serve(request);
        },
        this, nullptr);
    webkit_security_manager_register_uri_scheme_as_secure(
        webkit_web_context_get_security_manager(web), kPageScheme);
  }

  void serve(WebKitURISchemeRequest* request) {
    const char* path = webkit_uri_scheme_request_get_path(request);
    auto asset = context_.assets ? context_.assets(path != nullptr ? path : "/") : std::nullopt;
    if (!asset) {
      GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found: %s", path);
      webkit_uri_scheme_request_finish_error(request, error);
      g_error_free(error);
      return;
    }
    auto* body = new std::string(std::move(asset->body));
    GInputStream* stream = g_memory_input_stream_new_from_data(
        body->data(), static_cast<gssize>(body->size()), nullptr);
    g_object_set_data_full(
        G_OBJECT(stream), "body", body,
        +[](gpointer data) { delete static_cast<std::string*>(data); });
    webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(body->size()),
                                     asset->mime.c_str());
    g_object_unref(stream);
  }

  std::expected<void, std::string> create_window(const WindowConfig& config) {
    if (find(config.label) != nullptr) {
      return std::unexpected(fmt::format("a window labelled `{}` already exists", config.label));
    }
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_application_add_window(app_handle_, GTK_WINDOW(window));
    gtk_window_set_title(GTK_WINDOW(window), config.title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(window), config.width, config.height);
    gtk_window_set_resizable(GTK_WINDOW(window), config.resizable);
    gtk_window_set_decorated(GTK_WINDOW(window), config.decorations);
    gtk_window_set_keep_above(GTK_WINDOW(window), config.always_on_top);
    gtk_window_set_accept_focus(GTK_WINDOW(window), config.focus);
    if (config.center) gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
    if (config.transparent) {
      // Only the page's own pixels are drawn: an RGBA visual and no window background.
      if (GdkVisual* visual = gdk_screen_get_rgba_visual(gtk_widget_get_screen(window))) {
        gtk_widget_set_visual(window, visual);
      }
      gtk_widget_set_app_paintable(window, TRUE);
    }

    auto* view = WEBKIT_WEB_VIEW(webkit_web_view_new());
    if (config.transparent) {
      GdkRGBA clear{0, 0, 0, 0};
      webkit_web_view_set_background_color(view, &clear);
    }
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    windows_.push_back({config.label, GTK_WINDOW(window), view});

    g_signal_connect(view, "load-changed",
                     G_CALLBACK(+[](WebKitWebView* view, WebKitLoadEvent event, gpointer self) {
                       if (event == WEBKIT_LOAD_FINISHED) static_cast<Backend*>(self)->loaded(view);
                     }),
                     this);
    g_signal_connect(window, "destroy", G_CALLBACK(+[](GtkWidget* widget, gpointer self) {
                       std::erase_if(static_cast<Backend*>(self)->windows_, [&](const Window& w) {
                         return GTK_WIDGET(w.window) == widget;
                       });
                     }),
                     this);

    std::string path = config.url == "index.html" ? "" : config.url;
    webkit_web_view_load_uri(view, fmt::format("{}://localhost/{}", kPageScheme, path).c_str());
    if (config.visible) gtk_widget_show_all(window);
    return {};
  }

  // Logs the load and, once the window has painted a frame after it, that it rendered.
  void loaded(WebKitWebView* view) {
    for (const auto& w : windows_) {
      if (w.view != view) continue;
      log()->info("window {}: page loaded", w.label);
      GdkFrameClock* clock = gtk_widget_get_frame_clock(GTK_WIDGET(w.window));
      if (clock == nullptr) return;
      auto* label = new std::string(w.label);
      g_signal_connect_data(
          clock, "after-paint", G_CALLBACK(+[](GdkFrameClock* clock, gpointer data) {
            auto* label = static_cast<std::string*>(data);
            log()->info("window {}: rendered", *label);
            g_signal_handlers_disconnect_by_data(clock, data);
          }),
          label, +[](gpointer data, GClosure*) { delete static_cast<std::string*>(data); },
          GConnectFlags{});
      gtk_widget_queue_draw(GTK_WIDGET(w.window));
    }
  }

  const Builder& builder_;
  Context context_;
  GtkApplication* app_handle_ = nullptr;
  App* app_ = nullptr;
  std::vector<Window> windows_;
};

}  // namespace

std::expected<int, std::string> run(const Builder& builder, Context context, int argc,
                                    char** argv) {
  // The accessibility bus is not used and only slows start-up down.
  g_setenv("NO_AT_BRIDGE", "1", FALSE);
  Backend backend(builder, std::move(context));
  return backend.run(argc, argv);
}

}  // namespace shell::gtk
