#pragma once

#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "shell/app.hpp"
#include "shell/gtk/handles.hpp"
#include "shell/rendering.hpp"

namespace app_lib::shell::gtk {

// Takes a page's message, a JSON text valid for the call, from the window `label`; `respond`
// may run on any thread.
using MessageHandler = std::function<void(const std::string& label, std::string_view message,
                                          std::function<void(Reply)> respond)>;

// One named parameter of a page function, a UTF-8 text.
struct PageArgument {
  const char* name;
  const std::string& text;
};

// Calls `body` as a function in the page's own world with `arguments` as its parameters:
// the same body each time is compiled once, whatever the arguments hold. False, calling
// nothing, when an argument is not UTF-8.
bool call_page_function(WebKitWebView* view, const char* body,
                        std::initializer_list<PageArgument> arguments);

// The web view of one window: it loads the program's own pages only, and relays their
// messages to the handler.
class WebView {
 public:
  struct Options {
    bool transparent = false;  // draws no background of its own
    bool automation = false;   // driven by WebKitWebDriver
    Acceleration acceleration = Acceleration::engine_default;
  };
  WebView(std::string label, Options options, MessageHandler handler);
  ~WebView();
  WebView(const WebView&) = delete;
  WebView& operator=(const WebView&) = delete;

  WebKitWebView* view() const { return view_.get(); }
  GtkWidget* widget() const { return GTK_WIDGET(view_.get()); }

  // A route of the pages, under the page scheme.
  void load(std::string_view route);
  // Calls the page's event entry with the event as arguments: the code run is the same for
  // every event, so the engine compiles it once and keeps no payload as a script of its own.
  void deliver_event(const std::string& name, const std::string& payload,
                     const std::string& target);

  // A pointer button held down on the view, as the press gave it.
  struct Press {
    guint button;
    int x_root;
    int y_root;
    guint32 time;
  };
  // The press still held, which a window move may take over; none once released.
  std::optional<Press> held_press() const { return press_; }
  void forget_press() { press_.reset(); }
  // Once `button` is up after a window move, tells the page where the pointer is:
  // the move's grab took the release and, without a window manager, every crossing.
  void follow_pointer_after_move(guint button);

 private:
  void on_message(JSCValue* value, WebKitScriptMessageReply* reply);
  void on_loaded();
  void on_button(const GdkEventButton& event);

  std::string label_;
  MessageHandler handler_;
  GObjectPtr<WebKitUserContentManager> content_;
  GObjectPtr<WebKitWebView> view_;
  std::optional<Press> press_;
  // The shell asked for a page that has not been decided on yet.
  bool load_pending_ = false;
};

}  // namespace app_lib::shell::gtk
