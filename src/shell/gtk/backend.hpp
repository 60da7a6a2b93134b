#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "shell/app.hpp"
#include "shell/config.hpp"
#include "shell/instance_lock.hpp"
#include "shell/ipc.hpp"

namespace shell::gtk {

struct Window {
  std::string label;
  GtkWindow* window;
  WebKitWebView* view;
  bool always_on_top = false;
};

// The GTK application: its windows and web views, the page scheme, the
// message handler of the pages and the window operations.
class Backend final : public Windows, public PageSink {
 public:
  struct Options {
    bool automation = false;  // driven by WebKitWebDriver
    bool quit = false;        // only asks the running instance to quit
  };
  Backend(const Builder& builder, Context context, Options options);
  int run(int argc, char** argv);

  // Windows
  bool exists(std::string_view label) const override;
  std::expected<void, std::string> show(std::string_view label) override;
  std::expected<void, std::string> focus(std::string_view label) override;

  // PageSink
  void deliver(std::string_view name, const std::string& payload, std::string_view target,
               const std::vector<std::string>& labels) override;

  // Runs `fn` on the main loop: now when called there, else queued.
  static void on_main_thread(std::function<void()> fn);

 private:
  void on_startup();
  void take_instance_lock();
  void add_quit_action();
  int on_command_line(GApplicationCommandLine* line);
  void on_shutdown();
  void start_automation();

  // webview.cpp
  void register_page_scheme();
  void serve(WebKitURISchemeRequest* request);
  std::expected<void, std::string> create_window(const WindowConfig& config);
  void on_destroyed(GtkWidget* widget);
  void on_message(WebKitUserContentManager* content, JSCValue* value,
                  WebKitScriptMessageReply* reply);
  void loaded(WebKitWebView* view);

  // operations.cpp
  void add_window_operations(Operations& ops);
  Window* target(const OperationCall& call);
  void exit_with(int code);
  void restart();

  Window* find(std::string_view label);
  const Window* find(std::string_view label) const;

  const Builder& builder_;
  Context context_;
  const Options options_;
  std::optional<InstanceLock> instance_lock_;
  std::vector<std::string> argv_;
  GtkApplication* app_handle_ = nullptr;
  App* app_ = nullptr;
  std::unique_ptr<IpcRouter> router_;
  std::vector<std::unique_ptr<Window>> windows_;
  std::optional<int> exit_code_;
};

}  // namespace shell::gtk
