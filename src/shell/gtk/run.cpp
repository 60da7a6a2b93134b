/*
 * Starts the GTK shell and keeps it running until the application quits. run() reads the flags it
 * needs early and hands control to GApplication, whose signals lead back into one Backend. Startup
 * takes the instance lock, then builds the App, the router, the page scheme and the configured
 * windows, in that order. The command-line signal then brings the arguments of this launch and of
 * later ones, and shutdown saves the stores. The window list is shared by the label lookups and by
 * event delivery, which moves to the main thread before it touches a view.
 */
#include "shell/gtk/run.hpp"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>

#include <fmt/format.h>
#include <glib-unix.h>

#include "runtime/log.hpp"
#include "shell/deep_links.hpp"
#include "shell/gtk/backend.hpp"
#include "shell/operations.hpp"
#include "shell/store.hpp"

namespace shell::gtk {
namespace {

// GLib calls this from the main loop, not from the signal handler itself, so ordinary GLib calls
// are allowed here. G_SOURCE_CONTINUE keeps the source installed, and a repeated signal arrives
// here too.
gboolean quit_on_signal(gpointer app) {
  g_application_quit(G_APPLICATION(app));
  return G_SOURCE_CONTINUE;
}

}  // namespace

Backend::Backend(const Builder& builder, Context context, Options options)
    : builder_(builder), context_(std::move(context)), options_(options) {}

int Backend::run(int argc, char** argv) {
  argv_.assign(argv, argv + argc);
  app_handle_ =
      gtk_application_new(context_.config.identifier.c_str(), G_APPLICATION_HANDLES_COMMAND_LINE);
  // The handlers must be connected before g_application_run, which emits these signals. The unary
  // plus turns a lambda without captures into the plain function pointer that G_CALLBACK needs;
  // the backend travels as user data.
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
  // A value in exit_code_ wins over the status that GApplication returns.
  return exit_code_.value_or(status);
}

// On the thread that owns the default main context `fn` has finished when this returns; from other
// threads it is queued and may run later. Callers must therefore not rely on either order, and
// `fn` must own what it uses. The queued copy lives on the heap, and the destroy callback frees it
// once the source is removed.
void Backend::on_main_thread(std::function<void()> fn) {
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

// Runs only in the launch that became the running instance; a launch that the
// bus hands over to a running one never gets here.
void Backend::on_startup() {
  // Taken before the App and the plugins exist, so a launch refused here ends without having built
  // them.
  take_instance_lock();
  // A --quit that reaches startup found no running instance to hand itself to, so there is nothing
  // to stop and the launch reports failure.
  if (options_.quit) {
    std::fprintf(stderr, "%s is not running\n", context_.config.product_name.c_str());
    std::exit(1);
  }
  // Never destroyed: detached command tasks may use it until the process ends.
  static App* const app = new App(context_.config, *this);
  // Until app_ is set, on_shutdown does nothing and on_destroyed emits no event. The plugins, the
  // router and the setup step below all need the App.
  app_ = app;
  app_->events().set_page_sink(this);
  builder_.apply_plugins(*app_);

  // Both sets must be added before the move: the router takes the collection over.
  Operations operations;
  add_core_operations(operations);
  add_window_operations(operations);
  router_ = std::make_unique<IpcRouter>(*app_, builder_.command_handler(), std::move(operations));

  add_quit_action();
  // The scheme has to be registered before the loop below, since create_window at once loads a
  // page from it.
  register_page_scheme();
  if (options_.automation) start_automation();
  for (const auto& config : context_.config.windows) {
    // One window that cannot be created ends the launch. Two entries labelled `main`, for example,
    // pass the first time and fail the second.
    if (auto created = create_window(config); !created) {
      std::fprintf(stderr, "Failed to setup app: %s\n", created.error().c_str());
      std::exit(1);
    }
  }
  g_unix_signal_add(SIGINT, quit_on_signal, app_handle_);
  g_unix_signal_add(SIGTERM, quit_on_signal, app_handle_);
  // The setup step is optional. It runs last, so it finds the router in place and the configured
  // windows created.
  if (builder_.setup_step()) builder_.setup_step()(*app_);
}

// Without a session bus every launch would take itself for the first one and
// write the same stores and vault beside it; the lock file catches that.
void Backend::take_instance_lock() {
  auto log = runtime::log::logger("shell::gtk");
  auto path = instance_lock_path(context_.config.identifier);
  if (!path) {
    log->warn("no instance lock: {}", path.error());
    return;
  }
  auto lock = InstanceLock::acquire(*path);
  if (lock) {
    instance_lock_.emplace(std::move(*lock));
    return;
  }
  // Only a lock held by another process ends the launch. Other failures fall through to the
  // warning, and startup goes on without a lock.
  if (lock.error().failure == InstanceLock::Failure::held) {
    std::fprintf(stderr,
                 "%s is already running, but it cannot be reached over the session bus; "
                 "this launch ends (%s)\n",
                 context_.config.product_name.c_str(), lock.error().message.c_str());
    std::exit(1);
  }
  // No lock to be had: the bus alone guards.
  log->warn("no instance lock: {}", lock.error().message);
}

// The desktop's usual way out of a program without menu or frame: Ctrl+Q in any
// of its windows, as the application menu's Quit elsewhere. Stores are saved at shutdown.
void Backend::add_quit_action() {
  GSimpleAction* quit = g_simple_action_new("quit", nullptr);
  g_signal_connect(quit, "activate", G_CALLBACK(+[](GSimpleAction*, GVariant*, gpointer app) {
                     g_application_quit(G_APPLICATION(app));
                   }),
                   app_handle_);
  g_action_map_add_action(G_ACTION_MAP(app_handle_), G_ACTION(quit));
  // The action map holds a reference of its own; this gives back the one from g_simple_action_new.
  g_object_unref(quit);
  const char* accels[] = {"<Control>q", nullptr};
  // The `app.` prefix names the action map of the application, so `app.quit` is the `quit` action
  // added above.
  gtk_application_set_accels_for_action(app_handle_, "app.quit", accels);
}

// Runs in the primary instance, after startup, for its own launch and for each one handed over by
// the bus. The return value becomes the exit status of the launch that sent the arguments.
int Backend::on_command_line(GApplicationCommandLine* line) {
  int argc = 0;
  gchar** argv = g_application_command_line_get_arguments(line, &argc);
  // Copies the arguments without the program name, before the array is freed: {"app", "--quit"}
  // gives {"--quit"}. The std::min keeps the range valid when argc is 0.
  std::vector<std::string> args(argv + std::min(argc, 1), argv + argc);
  g_strfreev(argv);
  // Checked first, so a quitting launch reaches neither the second-instance callback nor the deep
  // links.
  if (std::ranges::find(args, "--quit") != args.end()) {
    g_application_quit(G_APPLICATION(app_handle_));
    return 0;
  }
  const char* cwd = g_application_command_line_get_cwd(line);
  // The instance's own first launch is not remote and skips the callback, but its arguments still
  // go to the deep links below.
  if (g_application_command_line_get_is_remote(line) && builder_.second_instance()) {
    builder_.second_instance()(*app_, args, cwd != nullptr ? cwd : "");
  }
  if (auto* links = app_->state().try_get<DeepLinks>()) links->handle_arguments(args);
  return 0;
}

void Backend::on_shutdown() {
  if (app_ == nullptr) return;
  // Stores are saved while the page sink is still attached; the App itself stays alive.
  if (auto* stores = app_->state().try_get<StoreService>()) stores->save_all();
  app_->events().set_page_sink(nullptr);
}

// Driven by WebKitWebDriver: the driver's session gets the window main.
void Backend::start_automation() {
  WebKitWebContext* web = webkit_web_context_get_default();
  webkit_web_context_set_automation_allowed(web, TRUE);
  g_signal_connect(
      web, "automation-started",
      G_CALLBACK(+[](WebKitWebContext*, WebKitAutomationSession* session, gpointer self) {
        auto* backend = static_cast<Backend*>(self);
        WebKitApplicationInfo* info = webkit_application_info_new();
        webkit_application_info_set_name(info, backend->context_.config.product_name.c_str());
        webkit_automation_session_set_application_info(session, info);
        webkit_application_info_unref(info);
        g_signal_connect(session, "create-web-view",
                         G_CALLBACK(+[](WebKitAutomationSession*, gpointer self) -> WebKitWebView* {
                           // WebKit expects a view created with `is-controlled-by-automation`,
                           // which create_window sets from the same option. Without a window
                           // labelled `main` the driver gets no view.
                           Window* main = static_cast<Backend*>(self)->find("main");
                           return main != nullptr ? main->view : nullptr;
                         }),
                         self);
      }),
      this);
}

bool Backend::exists(std::string_view label) const {
  return find(label) != nullptr;
}

std::expected<void, std::string> Backend::show(std::string_view label) {
  Window* w = find(label);
  if (w == nullptr) return std::unexpected(fmt::format("window not found: {}", label));
  // Shows the web view along with its window, as both stay hidden when the window was configured
  // as not visible.
  gtk_widget_show_all(GTK_WIDGET(w->window));
  return {};
}

std::expected<void, std::string> Backend::focus(std::string_view label) {
  Window* w = find(label);
  if (w == nullptr) return std::unexpected(fmt::format("window not found: {}", label));
  gtk_window_present(w->window);
  return {};
}

void Backend::deliver(std::string_view name, const std::string& payload, std::string_view target,
                      const std::vector<std::string>& labels) {
  if (labels.empty()) return;
  // The name and the target are encoded as JSON strings, while the payload goes in as it is and
  // must already be JSON text. The name `saved`, payload {"id":1} and target `main` end in
  // event("saved", {"id":1}, "main"). The leading test makes the script do nothing in a page that
  // has no event entry yet.
  auto script = fmt::format("window.__QUAVELY__ && window.__QUAVELY__.event({}, {}, {});",
                            to_text(Json(name)), payload, to_text(Json(target)));
  // The lambda may run after this call has returned, so it owns the script and the labels. Windows
  // are looked up at that point, and one closed in the meantime is skipped.
  on_main_thread([this, script = std::move(script), labels] {
    for (const auto& label : labels) {
      if (Window* w = find(label)) {
        webkit_web_view_evaluate_javascript(w->view, script.c_str(), -1, nullptr, nullptr, nullptr,
                                            nullptr, nullptr);
      }
    }
  });
}

// The pointer stays valid while windows_ grows, as each Window has its own allocation, but not
// past on_destroyed, which erases it. Labels are unique because create_window refuses a duplicate.
Window* Backend::find(std::string_view label) {
  for (auto& w : windows_) {
    if (w->label == label) return w.get();
  }
  return nullptr;
}

const Window* Backend::find(std::string_view label) const {
  return const_cast<Backend*>(this)->find(label);
}

std::expected<int, std::string> run(const Builder& builder, Context context, int argc,
                                    char** argv) {
  // The accessibility bus is not used and only slows start-up down.
  g_setenv("NO_AT_BRIDGE", "1", FALSE);
  Backend::Options options;
  // Read here because on_startup needs both flags before the command-line signal arrives. The scan
  // starts at 1 to skip the program name.
  for (int i = 1; i < argc; ++i) {
    options.automation = options.automation || std::string_view(argv[i]) == "--automation";
    options.quit = options.quit || std::string_view(argv[i]) == "--quit";
  }
  // Lives until the process ends: GTK callbacks may still reach it during exit.
  static Backend* backend = nullptr;
  backend = new Backend(builder, std::move(context), options);
  return backend->run(argc, argv);
}

}  // namespace shell::gtk
