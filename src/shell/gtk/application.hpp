#pragma once

#include <filesystem>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtk/gtk.h>

#include "shell/app.hpp"
#include "shell/config.hpp"
#include "shell/gtk/handles.hpp"
#include "shell/gtk/window.hpp"
#include "shell/instance_lock.hpp"
#include "shell/ipc.hpp"
#include "shell/native_windows.hpp"
#include "shell/window_protocol.hpp"

namespace app_lib::shell::gtk {

// The GTK application: its life from start-up to shutdown, the one running instance, the
// command line of later launches, and the windows it holds.
class Application final : public NativeWindows {
 public:
  struct Options {
    bool automation = false;  // driven by WebKitWebDriver
    bool quit = false;        // only asks the running instance to quit
  };
  Application(const Builder& builder, Context context, Options options);
  int run(int argc, char** argv);

  // NativeWindows
  std::expected<void, std::string> create(const WindowConfig& config) override;
  NativeWindow* find(std::string_view label) const override { return window(label); }
  std::vector<std::string> labels() const override;
  void message_dialog(std::string_view parent, const MessageDialog& dialog,
                      std::function<void()> dismissed) override;
  void exit(int code) override;
  void restart() override;
  void on_main_thread(std::function<void()> fn) override;
  void later(std::function<void()> fn) override;

 private:
  void on_startup();
  void take_instance_lock();
  void add_quit_action();
  int on_command_line(GApplicationCommandLine* line);
  void on_shutdown();
  void start_automation();
  void on_destroyed(GtkWidget* widget);
  Window* window(std::string_view label) const;

  const Builder& builder_;
  Context context_;
  const Options options_;
  std::optional<InstanceLock> instance_lock_;
  std::vector<std::string> argv_;
  // Read at start: once an update has swapped the program's folder, /proc/self/exe
  // names the removed old file, while this path holds the new program.
  std::filesystem::path executable_;
  GObjectPtr<GtkApplication> application_;
  App* app_ = nullptr;
  WindowProtocol protocol_{*this};
  std::unique_ptr<IpcRouter> router_;
  std::vector<std::unique_ptr<Window>> windows_;
  std::optional<int> exit_code_;
};

// Runs `fn` on the main loop: now when called there, else queued. From any thread.
void on_main_thread(std::function<void()> fn);

}  // namespace app_lib::shell::gtk
