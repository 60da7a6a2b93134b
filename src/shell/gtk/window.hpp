#pragma once

#include <functional>
#include <string>

#include <gtk/gtk.h>

#include "shell/gtk/handles.hpp"
#include "shell/gtk/web_view.hpp"
#include "shell/native_windows.hpp"

namespace app_lib::shell::gtk {

// A top-level GtkWindow holding the web view of one label.
class Window final : public NativeWindow {
 public:
  // `transparent`: only the page's own pixels are drawn.
  Window(GtkApplication* application, const WindowConfig& config, bool transparent, bool automation,
         MessageHandler handler);

  const std::string& label() const { return label_; }
  GtkWindow* gtk_window() const { return window_.get(); }
  WebView& web_view() { return web_view_; }

  std::string title() const override;
  void set_title(const std::string& title) override;
  bool is_visible() const override;
  bool is_focused() const override;
  bool is_decorated() const override;
  bool is_resizable() const override;
  bool is_kept_above() const override { return kept_above_; }
  void set_keep_above(bool above) override;
  int scale_factor() const override;
  LogicalSize size() const override;
  void set_size(LogicalSize size) override;
  LogicalPosition position() const override;
  std::expected<void, std::string> center() override;
  void show() override;
  void focus() override;
  std::expected<void, std::string> start_dragging() override;
  void close() override;
  void deliver_event(const std::string& name, const std::string& payload,
                     const std::string& target) override;

 private:
  std::string label_;
  GObjectPtr<GtkWindow> window_;
  WebView web_view_;
  bool kept_above_;  // GTK can set it but not tell it
};

// A message box over `parent` (or none); `dismissed` runs when it is answered or closed.
void show_message_dialog(GtkWindow* parent, const MessageDialog& dialog,
                         std::function<void()> dismissed);

}  // namespace app_lib::shell::gtk
