#pragma once

#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/config.hpp"

namespace app_lib::shell {

// Logical pixels: what the page measures, before the window's scale factor.
struct LogicalSize {
  int width = 0;
  int height = 0;
  bool operator==(const LogicalSize&) const = default;
};

struct LogicalPosition {
  int x = 0;
  int y = 0;
  bool operator==(const LogicalPosition&) const = default;
};

enum class MessageKind { info, warning, error };

struct MessageDialog {
  std::string message;
  std::string title;  // empty: no title of its own
  std::string ok_label;
  MessageKind kind = MessageKind::info;
};

// One window of the window system with the web view in it. Called on the main thread.
class NativeWindow {
 public:
  virtual ~NativeWindow() = default;

  virtual std::string title() const = 0;
  virtual void set_title(const std::string& title) = 0;
  virtual bool is_visible() const = 0;
  virtual bool is_focused() const = 0;
  virtual bool is_decorated() const = 0;
  virtual bool is_resizable() const = 0;
  virtual bool is_kept_above() const = 0;
  virtual void set_keep_above(bool above) = 0;
  virtual int scale_factor() const = 0;
  virtual LogicalSize size() const = 0;
  // Also the size of a window that the user cannot resize.
  virtual void set_size(LogicalSize size) = 0;
  virtual LogicalPosition position() const = 0;
  // On the work area of the monitor that the window is on.
  virtual std::expected<void, std::string> center() = 0;
  virtual void show() = 0;
  // Shows and raises the window and gives it the keyboard.
  virtual void focus() = 0;
  // A move driven by the pointer, from where the pointer is now.
  virtual std::expected<void, std::string> start_dragging() = 0;
  // Asks the window to close; once it is gone the backend reports it destroyed.
  virtual void close() = 0;
  // Hands an event to the page's bridge in its own world; `payload` is a JSON text.
  virtual void deliver_event(const std::string& name, const std::string& payload,
                             const std::string& target) = 0;
};

// The typed primitives that a backend gives the window protocol (shell/window_protocol.hpp),
// which decodes the pages' arguments and shapes the replies. A backend reports every window
// that is gone, however it closed, to `WindowProtocol::destroyed` once `find` no longer finds it.
class NativeWindows {
 public:
  virtual ~NativeWindows() = default;

  // A window and its web view loading `config.url`, a route of the pages. The protocol has
  // checked that the label is new and not empty.
  virtual std::expected<void, std::string> create(const WindowConfig& config) = 0;
  virtual NativeWindow* find(std::string_view label) const = 0;
  // In the order the windows were created.
  virtual std::vector<std::string> labels() const = 0;

  // Modal to the window `parent` when there is one; `dismissed` runs once, when it closes.
  virtual void message_dialog(std::string_view parent, const MessageDialog& dialog,
                              std::function<void()> dismissed) = 0;

  // Ends the event loop; the process then exits with `code`.
  virtual void exit(int code) = 0;
  // Replaces the process with a new start of the program, with the same arguments.
  virtual void restart() = 0;

  // Runs `fn` on the main thread: now when called there, else queued. From any thread.
  virtual void on_main_thread(std::function<void()> fn) = 0;
  // Runs `fn` on the main thread after the work queued there now, such as replies to pages.
  virtual void later(std::function<void()> fn) = 0;
};

}  // namespace app_lib::shell
