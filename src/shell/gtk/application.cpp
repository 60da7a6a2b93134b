// The GtkApplication: start-up, the instance lock, the quit action, the command line of
// later launches, shutdown, and the registry of its windows.
#include "shell/gtk/application.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <glib-unix.h>

#include "config/command_line.hpp"
#include "runtime/child_process.hpp"
#include "runtime/log.hpp"
#include "shell/deep_links.hpp"
#include "shell/gtk/run.hpp"
#include "shell/gtk/scheme.hpp"
#include "shell/operations.hpp"
#include "shell/program_files.hpp"
#include "shell/store.hpp"

namespace app_lib::shell::gtk {
namespace {

gboolean quit_on_signal(gpointer application) {
  g_application_quit(G_APPLICATION(application));
  return G_SOURCE_CONTINUE;
}

gboolean run_once(gpointer fn) {
  (*static_cast<std::function<void()>*>(fn))();
  return G_SOURCE_REMOVE;
}

void delete_fn(gpointer fn) {
  delete static_cast<std::function<void()>*>(fn);
}

}  // namespace

void on_main_thread(std::function<void()> fn) {
  if (g_main_context_is_owner(g_main_context_default())) {
    fn();
    return;
  }
  g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, run_once,
                             new std::function<void()>(std::move(fn)), delete_fn);
}

Application::Application(const Builder& builder, Context context, Options options)
    : builder_(builder),
      context_(std::move(context)),
      options_(options),
      executable_(current_executable()) {}

int Application::run(int argc, char** argv) {
  argv_.assign(argv, argv + argc);
  application_ = GObjectPtr<GtkApplication>::adopt(
      gtk_application_new(context_.config.identifier.c_str(), G_APPLICATION_HANDLES_COMMAND_LINE));
  g_signal_connect(application_.get(), "startup", G_CALLBACK(+[](GApplication*, gpointer self) {
                     static_cast<Application*>(self)->on_startup();
                   }),
                   this);
  g_signal_connect(application_.get(), "command-line",
                   G_CALLBACK(+[](GApplication*, GApplicationCommandLine* line, gpointer self) {
                     return static_cast<Application*>(self)->on_command_line(line);
                   }),
                   this);
  g_signal_connect(application_.get(), "shutdown", G_CALLBACK(+[](GApplication*, gpointer self) {
                     static_cast<Application*>(self)->on_shutdown();
                   }),
                   this);
  int status = g_application_run(G_APPLICATION(application_.get()), argc, argv);
  application_ = {};
  return exit_code_.value_or(status);
}

// Runs only in the launch that became the running instance; a launch that the
// bus hands over to a running one never gets here.
void Application::on_startup() {
  take_instance_lock();
  if (options_.quit) {
    std::fprintf(stderr, "%s is not running\n", context_.config.product_name.c_str());
    std::exit(1);
  }
  runtime::log::logger("app_lib::shell::gtk")
      ->info("{} {} started from {}", context_.config.product_name, context_.config.version,
             executable_.string());
  // Never destroyed: detached command tasks may use it until the process ends.
  static App* const app = new App(context_.config, protocol_);
  app_ = app;
  app_->events().set_page_sink(&protocol_);
  builder_.apply_plugins(*app_);

  Operations operations;
  add_core_operations(operations);
  protocol_.add_operations(operations);
  router_ = std::make_unique<IpcRouter>(*app_, builder_.command_handler(), std::move(operations));

  add_quit_action();
  register_page_scheme(webkit_web_context_get_default(), context_);
  if (options_.automation) start_automation();
  for (const auto& config : context_.config.windows) {
    if (auto created = protocol_.create(config); !created) {
      std::fprintf(stderr, "Failed to setup app: %s\n", created.error().c_str());
      std::exit(1);
    }
  }
  g_unix_signal_add(SIGINT, quit_on_signal, application_.get());
  g_unix_signal_add(SIGTERM, quit_on_signal, application_.get());
  if (builder_.setup_step()) builder_.setup_step()(*app_);
}

// Without a session bus every launch would take itself for the first one and
// write the same stores and vault beside it; the lock file catches that.
void Application::take_instance_lock() {
  auto log = runtime::log::logger("app_lib::shell::gtk");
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
void Application::add_quit_action() {
  auto quit = GObjectPtr<GSimpleAction>::adopt(g_simple_action_new("quit", nullptr));
  g_signal_connect(quit.get(), "activate",
                   G_CALLBACK(+[](GSimpleAction*, GVariant*, gpointer application) {
                     g_application_quit(G_APPLICATION(application));
                   }),
                   application_.get());
  g_action_map_add_action(G_ACTION_MAP(application_.get()), G_ACTION(quit.get()));
  const char* accels[] = {"<Control>q", nullptr};
  gtk_application_set_accels_for_action(application_.get(), "app.quit", accels);
}

int Application::on_command_line(GApplicationCommandLine* line) {
  int argc = 0;
  StrvPtr argv(g_application_command_line_get_arguments(line, &argc));
  std::vector<std::string> args(argv.get() + std::min(argc, 1), argv.get() + argc);
  if (std::ranges::find(args, "--quit") != args.end()) {
    g_application_quit(G_APPLICATION(application_.get()));
    return 0;
  }
  const char* cwd = g_application_command_line_get_cwd(line);
  if (g_application_command_line_get_is_remote(line) && builder_.second_instance()) {
    builder_.second_instance()(*app_, args, cwd != nullptr ? cwd : "");
  }
  if (auto* links = app_->state().try_get<DeepLinks>()) links->handle_arguments(args);
  return 0;
}

void Application::on_shutdown() {
  // A child's time limit would end with the process: the children end first.
  runtime::end_all_children();
  if (app_ == nullptr) return;
  if (auto* stores = app_->state().try_get<StoreService>()) stores->save_all();
  app_->events().set_page_sink(nullptr);
}

// Driven by WebKitWebDriver: the driver's session gets the window main.
void Application::start_automation() {
  WebKitWebContext* web = webkit_web_context_get_default();
  webkit_web_context_set_automation_allowed(web, TRUE);
  g_signal_connect(
      web, "automation-started",
      G_CALLBACK(+[](WebKitWebContext*, WebKitAutomationSession* session, gpointer self) {
        auto* application = static_cast<Application*>(self);
        auto info = ApplicationInfoPtr::adopt(webkit_application_info_new());
        webkit_application_info_set_name(info.get(),
                                         application->context_.config.product_name.c_str());
        webkit_automation_session_set_application_info(session, info.get());
        g_signal_connect(session, "create-web-view",
                         G_CALLBACK(+[](WebKitAutomationSession*, gpointer self) -> WebKitWebView* {
                           Window* main = static_cast<Application*>(self)->window("main");
                           return main != nullptr ? main->web_view().view() : nullptr;
                         }),
                         self);
      }),
      this);
}

std::expected<void, std::string> Application::create(const WindowConfig& config) {
  bool transparent = config.transparent && context_.config.transparent_web_views;
  auto handler = [this](const std::string& label, std::string_view message,
                        std::function<void(Reply)> respond) {
    router_->handle(label, message, std::move(respond));
  };
  Window& window = *windows_.emplace_back(std::make_unique<Window>(
      application_.get(), config, transparent, options_.automation, std::move(handler)));
  g_signal_connect(window.gtk_window(), "destroy",
                   G_CALLBACK(+[](GtkWidget* widget, gpointer self) {
                     static_cast<Application*>(self)->on_destroyed(widget);
                   }),
                   this);
  window.web_view().load(config.url);
  if (config.visible) window.show();
  return {};
}

void Application::on_destroyed(GtkWidget* widget) {
  auto it = std::ranges::find_if(
      windows_, [&](const auto& w) { return GTK_WIDGET(w->gtk_window()) == widget; });
  if (it == windows_.end()) return;
  std::string label = (*it)->label();
  windows_.erase(it);
  if (app_ != nullptr) protocol_.destroyed(*app_, label);
}

Window* Application::window(std::string_view label) const {
  auto it = std::ranges::find_if(windows_, [&](const auto& w) { return w->label() == label; });
  return it == windows_.end() ? nullptr : it->get();
}

std::vector<std::string> Application::labels() const {
  std::vector<std::string> all;
  for (const auto& w : windows_) all.push_back(w->label());
  return all;
}

void Application::message_dialog(std::string_view parent, const MessageDialog& dialog,
                                 std::function<void()> dismissed) {
  Window* owner = window(parent);
  show_message_dialog(owner != nullptr ? owner->gtk_window() : nullptr, dialog,
                      std::move(dismissed));
}

void Application::exit(int code) {
  exit_code_ = code;
  g_application_quit(G_APPLICATION(application_.get()));
}

// The bus name is given back first, so that the new image becomes the running instance.
// It starts as users start it, through the installed copy's launcher, which after an
// update is the new version's and finds the program wherever that version keeps it.
void Application::restart() {
  const auto start = launcher_of(executable_);
  runtime::log::logger("app_lib::shell::gtk")->info("restarting: {}", start.string());
  if (GDBusConnection* bus = g_application_get_dbus_connection(G_APPLICATION(application_.get()))) {
    g_dbus_connection_close_sync(bus, nullptr, nullptr);
  }
  std::vector<char*> argv;
  for (auto& a : argv_) argv.push_back(a.data());
  argv.push_back(nullptr);
  const std::string program = start.empty() ? "/proc/self/exe" : start.string();
  // The new image would not know the children this one holds; they end here, as at a quit.
  runtime::end_all_children();
  ::execv(program.c_str(), argv.data());
  std::fprintf(stderr, "restart failed: %s\n", std::strerror(errno));
  exit(1);
}

void Application::on_main_thread(std::function<void()> fn) {
  gtk::on_main_thread(std::move(fn));
}

void Application::later(std::function<void()> fn) {
  g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, run_once, new std::function<void()>(std::move(fn)),
                  delete_fn);
}

std::expected<int, std::string> run(const Builder& builder, Context context, int argc,
                                    char** argv) {
  // The program started by hand, not through its launcher, answers the same way.
  if (int status = config::command_line::answer(argc, argv, context.config.product_name.c_str(),
                                                context.config.version.c_str());
      status >= 0) {
    return status;
  }
  // The accessibility bus is not used and only slows start-up down.
  g_setenv("NO_AT_BRIDGE", "1", FALSE);
  Application::Options options;
  for (int i = 1; i < argc; ++i) {
    options.automation = options.automation || std::string_view(argv[i]) == "--automation";
    options.quit = options.quit || std::string_view(argv[i]) == "--quit";
  }
  // Lives until the process ends: GTK callbacks may still reach it during exit.
  static Application* application = nullptr;
  application = new Application(builder, std::move(context), options);
  return application->run(argc, argv);
}

}  // namespace app_lib::shell::gtk
