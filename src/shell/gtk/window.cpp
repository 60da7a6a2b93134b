// GtkWindow primitives: the windows that hold the pages, and message boxes.
#include "shell/gtk/window.hpp"

#include "runtime/log.hpp"
#include "shell/gtk/graphics.hpp"

namespace app_lib::shell::gtk {
namespace {

auto& log() {
  static auto logger = runtime::log::logger("app_lib::shell::gtk");
  return logger;
}

GObjectPtr<GtkWindow> new_window(GtkApplication* application, const WindowConfig& config,
                                 bool transparent) {
  // GTK keeps a reference of its own to a top-level until it is destroyed.
  auto window = GObjectPtr<GtkWindow>::share(GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL)));
  GtkWindow* w = window.get();
  gtk_application_add_window(application, w);
  gtk_window_set_title(w, config.title.c_str());
  gtk_window_set_default_size(w, config.width, config.height);
  gtk_window_set_resizable(w, config.resizable);
  gtk_window_set_decorated(w, config.decorations);
  gtk_window_set_keep_above(w, config.always_on_top);
  gtk_window_set_accept_focus(w, config.focus);
  if (config.center) gtk_window_set_position(w, GTK_WIN_POS_CENTER);
  if (transparent) {
    // Only the page's own pixels are drawn: an RGBA visual and no window background.
    if (GdkVisual* visual = gdk_screen_get_rgba_visual(gtk_widget_get_screen(GTK_WIDGET(w)))) {
      gtk_widget_set_visual(GTK_WIDGET(w), visual);
    }
    gtk_widget_set_app_paintable(GTK_WIDGET(w), TRUE);
  }
  return window;
}

}  // namespace

Window::Window(GtkApplication* application, const WindowConfig& config, bool transparent,
               bool automation, MessageHandler handler)
    : label_(config.label),
      window_(new_window(application, config, transparent)),
      web_view_(config.label,
                {.transparent = transparent,
                 .automation = automation,
                 // Every window as the machine calls for: under a software GL renderer
                 // without the compositor, whose threads would spend cores on every
                 // animation of every page.
                 .acceleration = machine_acceleration()},
                std::move(handler)),
      kept_above_(config.always_on_top) {
  gtk_container_add(GTK_CONTAINER(window_.get()), web_view_.widget());
}

std::string Window::title() const {
  const char* title = gtk_window_get_title(window_.get());
  return title != nullptr ? title : "";
}

void Window::set_title(const std::string& title) {
  gtk_window_set_title(window_.get(), title.c_str());
}

bool Window::is_visible() const {
  return gtk_widget_get_visible(GTK_WIDGET(window_.get()));
}

bool Window::is_focused() const {
  return gtk_window_is_active(window_.get());
}

bool Window::is_decorated() const {
  return gtk_window_get_decorated(window_.get());
}

bool Window::is_resizable() const {
  return gtk_window_get_resizable(window_.get());
}

void Window::set_keep_above(bool above) {
  kept_above_ = above;
  gtk_window_set_keep_above(window_.get(), above);
}

int Window::scale_factor() const {
  return gtk_widget_get_scale_factor(GTK_WIDGET(window_.get()));
}

LogicalSize Window::size() const {
  LogicalSize size;
  gtk_window_get_size(window_.get(), &size.width, &size.height);
  return size;
}

void Window::set_size(LogicalSize size) {
  // A window the user cannot resize takes its default size.
  gtk_window_set_default_size(window_.get(), size.width, size.height);
  gtk_window_resize(window_.get(), size.width, size.height);
}

LogicalPosition Window::position() const {
  LogicalPosition position;
  gtk_window_get_position(window_.get(), &position.x, &position.y);
  return position;
}

std::expected<void, std::string> Window::center() {
  GtkWidget* widget = GTK_WIDGET(window_.get());
  GdkDisplay* display = gtk_widget_get_display(widget);
  GdkWindow* gdk = gtk_widget_get_window(widget);
  GdkMonitor* monitor = gdk != nullptr ? gdk_display_get_monitor_at_window(display, gdk)
                                       : gdk_display_get_primary_monitor(display);
  if (monitor == nullptr) monitor = gdk_display_get_monitor(display, 0);
  if (monitor == nullptr) return std::unexpected(std::string("no monitor to centre on"));
  GdkRectangle area;
  gdk_monitor_get_workarea(monitor, &area);
  LogicalSize now = size();
  gtk_window_move(window_.get(), area.x + (area.width - now.width) / 2,
                  area.y + (area.height - now.height) / 2);
  return {};
}

void Window::show() {
  gtk_widget_show_all(GTK_WIDGET(window_.get()));
}

void Window::focus() {
  gtk_window_present(window_.get());
}

// As any client-side-decorated GTK window: the move starts from the press that
// asked for it, with its button, place and time, so that the window manager (or
// GTK without one) moves it by the whole distance dragged. A press released
// before its request arrived was a click: nothing is left to move.
std::expected<void, std::string> Window::start_dragging() {
  auto press = web_view_.held_press();
  if (!press) {
    log()->debug("window {}: no press held to move with", label_);
    return {};
  }
  web_view_.forget_press();
  log()->debug("window {}: moving from the press of button {} at {},{}", label_, press->button,
               press->x_root, press->y_root);
  gtk_window_begin_move_drag(window_.get(), static_cast<int>(press->button), press->x_root,
                             press->y_root, press->time);
  web_view_.follow_pointer_after_move(press->button);
  return {};
}

void Window::close() {
  gtk_window_close(window_.get());
}

void Window::deliver_event(const std::string& name, const std::string& payload,
                           const std::string& target) {
  web_view_.deliver_event(name, payload, target);
}

void show_message_dialog(GtkWindow* parent, const MessageDialog& dialog,
                         std::function<void()> dismissed) {
  GtkMessageType type = dialog.kind == MessageKind::error     ? GTK_MESSAGE_ERROR
                        : dialog.kind == MessageKind::warning ? GTK_MESSAGE_WARNING
                                                              : GTK_MESSAGE_INFO;
  GtkWidget* box = gtk_message_dialog_new(parent, GTK_DIALOG_DESTROY_WITH_PARENT, type,
                                          GTK_BUTTONS_NONE, "%s", dialog.message.c_str());
  if (!dialog.title.empty()) gtk_window_set_title(GTK_WINDOW(box), dialog.title.c_str());
  gtk_dialog_add_button(GTK_DIALOG(box), dialog.ok_label.c_str(), GTK_RESPONSE_OK);
  g_signal_connect_data(
      box, "response", G_CALLBACK(+[](GtkDialog* box, int, gpointer data) {
        (*static_cast<std::function<void()>*>(data))();
        gtk_widget_destroy(GTK_WIDGET(box));
      }),
      new std::function<void()>(std::move(dismissed)),
      +[](gpointer data, GClosure*) { delete static_cast<std::function<void()>*>(data); },
      GConnectFlags{});
  gtk_widget_show_all(box);
}

}  // namespace app_lib::shell::gtk
