// Shell operations that need the window system: windows, web views, process
// control and message dialogs.
#include <unistd.h>

#include <fmt/format.h>

#include "runtime/utf8.hpp"
#include "shell/gtk/backend.hpp"
#include "shell/store.hpp"

namespace shell::gtk {
namespace {

// Gives nothing for a missing key, a non-number or a value outside 1 to 100000. The negated test
// also turns away NaN, and checking before the cast keeps the conversion defined. Fractions are
// cut off: 800.9 becomes 800, while 0.5 is refused.
std::optional<int> int_arg(const Json& args, std::string_view key) {
  auto it = args.find(key);
  if (it == args.end() || !it->is_number()) return std::nullopt;
  double value = it->get<double>();
  if (!(value >= 1 && value <= 100000)) return std::nullopt;
  return static_cast<int>(value);
}

// A value of the wrong type counts as absent: the string "true" gives the fallback, not an error.
bool bool_arg(const Json& args, std::string_view key, bool fallback) {
  auto it = args.find(key);
  return it != args.end() && it->is_boolean() ? it->get<bool>() : fallback;
}

Json size_json(int width, int height) {
  return Json{{"width", width}, {"height", height}};
}

}  // namespace

// A string `label` decides alone: if it matches no window, the caller's own is not used instead. A
// label of another type is ignored and the caller's window is taken.
Window* Backend::target(const OperationCall& call) {
  auto label = call.args.find("label");
  if (label != call.args.end() && label->is_string()) return find(label->get<std::string>());
  return find(call.label);
}

// Quitting only tells the main loop to stop, so this returns to its caller and the code must be
// stored by then.
void Backend::exit_with(int code) {
  exit_code_ = code;
  g_application_quit(G_APPLICATION(app_handle_));
}

// Starts the program again in this process: stores saved, the bus name given
// back so the new image becomes the running instance.
void Backend::restart() {
  // A successful execv runs no destructors and no shutdown handler, so unsaved stores would be
  // lost after this point.
  if (auto* stores = app_->state().try_get<StoreService>()) stores->save_all();
  if (GDBusConnection* bus = g_application_get_dbus_connection(G_APPLICATION(app_handle_))) {
    // The synchronous form waits until the connection is closed, so the exec cannot overtake it.
    g_dbus_connection_close_sync(bus, nullptr, nullptr);
  }
  std::vector<char*> argv;
  // The pointers lead into the strings of argv_, which must stay unchanged until execv has read
  // them; execv also needs the closing null.
  for (auto& a : argv_) argv.push_back(a.data());
  argv.push_back(nullptr);
  ::execv("/proc/self/exe", argv.data());
  // Reached only when execv fails, since on success it does not return. The bus connection is
  // already closed by now, so the program ends rather than carrying on.
  std::fprintf(stderr, "restart failed: %s\n", std::strerror(errno));
  exit_with(1);
}

void Backend::add_window_operations(Operations& ops) {
  // A window operation on the window named by `label`, or on the caller's own.
  auto on_window = [this, &ops](std::string name, std::function<Reply(Window&, const Json&)> fn) {
    // The stored handler keeps `this` and its own `fn`, so the backend must outlive the
    // operations. `ops` is held by reference only in on_window, which is used just while this
    // method runs.
    ops.add(std::move(name), [this, fn = std::move(fn)](App&, OperationCall call) {
      Window* w = target(call);
      // Answers here without running `fn`, which is why the functions below can use their Window
      // without a null check.
      if (w == nullptr) return call.respond(std::unexpected(std::string("window not found")));
      call.respond(fn(*w, call.args));
    });
  };
  // Each window holds one web view under the same label, so one list answers both operations.
  auto labels = [this](App&, OperationCall call) {
    Json all = Json::array();
    for (const auto& w : windows_) all.push_back(w->label);
    call.respond(all);
  };
  ops.add("window|get_all_windows", labels);
  ops.add("webview|get_all_webviews", labels);

  on_window("window|title", [](Window& w, const Json&) -> Reply {
    const char* title = gtk_window_get_title(w.window);
    // GTK returns null for a window that has no title; the page then gets an empty string.
    return title != nullptr ? title : "";
  });
  on_window("window|is_visible", [](Window& w, const Json&) -> Reply {
    // GTK's gboolean is an int; without the cast the page would receive 0 or 1 instead of false or
    // true.
    return static_cast<bool>(gtk_widget_get_visible(GTK_WIDGET(w.window)));
  });
  on_window("window|is_focused", [](Window& w, const Json&) -> Reply {
    return static_cast<bool>(gtk_window_is_active(w.window));
  });
  on_window("window|is_decorated", [](Window& w, const Json&) -> Reply {
    return static_cast<bool>(gtk_window_get_decorated(w.window));
  });
  on_window("window|is_resizable", [](Window& w, const Json&) -> Reply {
    return static_cast<bool>(gtk_window_get_resizable(w.window));
  });
  on_window("window|is_always_on_top",
            [](Window& w, const Json&) -> Reply { return w.always_on_top; });
  on_window("window|scale_factor", [](Window& w, const Json&) -> Reply {
    return gtk_widget_get_scale_factor(GTK_WIDGET(w.window));
  });
  auto physical_size = [](Window& w, const Json&) -> Reply {
    int width = 0, height = 0, scale = gtk_widget_get_scale_factor(GTK_WIDGET(w.window));
    gtk_window_get_size(w.window, &width, &height);
    // GTK measures in logical pixels: 800 by 600 at scale factor 2 is reported as 1600 by 1200.
    return size_json(width * scale, height * scale);
  };
  on_window("window|inner_size", physical_size);
  on_window("window|outer_size", physical_size);
  auto position = [](Window& w, const Json&) -> Reply {
    int x = 0, y = 0, scale = gtk_widget_get_scale_factor(GTK_WIDGET(w.window));
    gtk_window_get_position(w.window, &x, &y);
    // Scaled like the size: x 100 at scale factor 2 is reported as 200.
    return Json{{"x", x * scale}, {"y", y * scale}};
  };
  on_window("window|inner_position", position);
  on_window("window|outer_position", position);

  on_window("window|center", [](Window& w, const Json&) -> Reply {
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(w.window));
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w.window));
    // A window not yet realized has no GdkWindow to locate it by, so the primary monitor stands
    // in. That may be null too, hence the first monitor as the last choice.
    GdkMonitor* monitor = gdk != nullptr ? gdk_display_get_monitor_at_window(display, gdk)
                                         : gdk_display_get_primary_monitor(display);
    if (monitor == nullptr) monitor = gdk_display_get_monitor(display, 0);
    if (monitor == nullptr) return std::unexpected(std::string("no monitor to centre on"));
    GdkRectangle area;
    gdk_monitor_get_workarea(monitor, &area);
    int width = 0, height = 0;
    gtk_window_get_size(w.window, &width, &height);
    // The work area leaves out panels and may not start at zero, so its origin is added. For an
    // area at y 30 with height 1050 and a window 600 high, y is 30 + 450 / 2 = 255.
    gtk_window_move(w.window, area.x + (area.width - width) / 2,
                    area.y + (area.height - height) / 2);
    return nullptr;
  });
  on_window("window|close", [](Window& w, const Json&) -> Reply {
    // Acts like the window's close button: the request is handled later from the main loop, so `w`
    // is still valid when the reply is sent.
    gtk_window_close(w.window);
    return nullptr;
  });
  on_window("window|set_focus", [](Window& w, const Json&) -> Reply {
    gtk_window_present(w.window);
    return nullptr;
  });
  on_window("window|set_always_on_top", [](Window& w, const Json& args) -> Reply {
    auto it = args.find("alwaysOnTop");
    // Stricter than bool_arg: a missing or mistyped value is an error and leaves the window as it
    // was.
    if (it == args.end() || !it->is_boolean()) {
      return std::unexpected(std::string("argument `alwaysOnTop` must be a boolean"));
    }
    w.always_on_top = it->get<bool>();
    gtk_window_set_keep_above(w.window, w.always_on_top);
    return nullptr;
  });
  on_window("window|set_size", [](Window& w, const Json& args) -> Reply {
    auto width = int_arg(args, "width"), height = int_arg(args, "height");
    // Both must be valid, or neither is applied. They are logical pixels, so 800 set at scale
    // factor 2 reads back as 1600 from inner_size.
    if (!width || !height) {
      return std::unexpected(std::string("arguments `width` and `height` must be sizes in pixels"));
    }
    // A window the user cannot resize takes its default size.
    gtk_window_set_default_size(w.window, *width, *height);
    // A window already shown does not follow a new default size; this call is what resizes it.
    gtk_window_resize(w.window, *width, *height);
    return nullptr;
  });
  on_window("window|set_title", [](Window& w, const Json& args) -> Reply {
    auto title = text_arg(args, "title");
    if (!title) return std::unexpected(title.error());
    gtk_window_set_title(w.window, title->c_str());
    return nullptr;
  });
  on_window("window|start_dragging", [](Window& w, const Json&) -> Reply {
    GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(GTK_WIDGET(w.window)));
    GdkDevice* pointer = seat != nullptr ? gdk_seat_get_pointer(seat) : nullptr;
    if (pointer == nullptr) return std::unexpected(std::string("no pointer to drag with"));
    int x = 0, y = 0;
    // The request arrives as a page message without a GDK button event, so the drag starts from
    // the pointer's present root coordinates, with button 1 and the current time filled in.
    gdk_device_get_position(pointer, nullptr, &x, &y);
    gtk_window_begin_move_drag(w.window, 1, x, y, GDK_CURRENT_TIME);
    return nullptr;
  });

  ops.add("webview|create_webview_window", [this](App&, OperationCall call) {
    const Json& args = call.args;
    auto label = text_arg(args, "label");
    auto url = text_arg(args, "url");
    if (!label) return call.respond(std::unexpected(label.error()));
    if (!url) return call.respond(std::unexpected(url.error()));
    // "/settings" passes, "settings" is answered with an error before a window is made.
    if (!url->starts_with('/')) {
      return call.respond(std::unexpected(
          fmt::format("a window's url must be a route: {}", runtime::excerpt(*url))));
    }
    // Windows that pages open are fixed panels without frame, title or shadow.
    WindowConfig config;
    config.label = *label;
    config.url = *url;
    config.title = text_or(args, "title", "");
    // Unlike in set_size, a bad size is no error here: a width of 0 or "wide" quietly becomes 800.
    config.width = int_arg(args, "width").value_or(800);
    config.height = int_arg(args, "height").value_or(600);
    config.center = bool_arg(args, "center", false);
    config.resizable = bool_arg(args, "resizable", false);
    config.transparent = bool_arg(args, "transparent", true);
    config.decorations = bool_arg(args, "decorations", false);
    config.shadow = bool_arg(args, "shadow", false);
    config.always_on_top = bool_arg(args, "alwaysOnTop", false);
    config.focus = bool_arg(args, "focus", true);
    config.visible = bool_arg(args, "visible", true);
    auto created = create_window(config);
    if (!created) return call.respond(std::unexpected(created.error()));
    call.respond(nullptr);
  });

  ops.add("process|exit", [this](App&, OperationCall call) {
    auto code = call.args.find("code");
    // A missing or non-integer code, such as 1.5, ends the program with status 0.
    int status = code != call.args.end() && code->is_number_integer() ? code->get<int>() : 0;
    // Answered before the quit is requested, while the main loop is still running.
    call.respond(nullptr);
    exit_with(status);
  });
  ops.add("process|restart", [this](App&, OperationCall call) {
    call.respond(nullptr);
    // After the reply has gone out to the page.
    g_idle_add(
        +[](gpointer self) -> gboolean {
          static_cast<Backend*>(self)->restart();
          // Reached only if the restart failed; removing the source keeps the idle callback from
          // trying again.
          return G_SOURCE_REMOVE;
        },
        this);
  });

  // Returns once the dialog is shown, without blocking the main loop. The page's call stays open
  // until the user responds, and an unknown `kind` is shown as info.
  ops.add("dialog|message", [this](App&, OperationCall call) {
    auto text = text_arg(call.args, "message");
    if (!text) return call.respond(std::unexpected(text.error()));
    auto kind = text_or(call.args, "kind", "info");
    GtkMessageType type = kind == "error"     ? GTK_MESSAGE_ERROR
                          : kind == "warning" ? GTK_MESSAGE_WARNING
                                              : GTK_MESSAGE_INFO;
    // The parent is the calling window; a `label` argument plays no part here. Without a match the
    // dialog stands alone.
    Window* parent = find(call.label);
    // The text goes in as an argument to "%s", so a message like "100% done" is not read as a
    // format.
    GtkWidget* dialog = gtk_message_dialog_new(parent != nullptr ? parent->window : nullptr,
                                               GTK_DIALOG_DESTROY_WITH_PARENT, type,
                                               GTK_BUTTONS_NONE, "%s", text->c_str());
    auto title = text_or(call.args, "title", "");
    if (!title.empty()) gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
    auto ok = text_or(call.args, "okLabel", "OK");
    gtk_dialog_add_button(GTK_DIALOG(dialog), ok.c_str(), GTK_RESPONSE_OK);
    // The signal outlives this call, so the responder moves to the heap and belongs to the
    // connection, whose destroy notify deletes it. Closing the dialog by its frame also emits
    // "response", so that answers the page as well.
    g_signal_connect_data(
        dialog, "response", G_CALLBACK(+[](GtkDialog* dialog, int, gpointer data) {
          (*static_cast<std::function<void(Reply)>*>(data))(nullptr);
          // Destroying the dialog drops the connection that owns the responder, so the reply has
          // to come first.
          gtk_widget_destroy(GTK_WIDGET(dialog));
        }),
        new std::function<void(Reply)>(std::move(call.respond)),
        +[](gpointer data, GClosure*) { delete static_cast<std::function<void(Reply)>*>(data); },
        GConnectFlags{});
    gtk_widget_show_all(dialog);
  });
}

}  // namespace shell::gtk
