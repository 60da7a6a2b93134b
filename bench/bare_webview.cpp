// The yardstick for start-up and memory: a bare WebKitGTK window that serves the
// same embedded page table from a custom scheme and does nothing else.
// `--page=FILE` shows that HTML file instead, and `--size=WxH` sizes the window,
// so that a plain page can be measured against the program's own.
// `--acceleration=machine` gives its web view the hardware-acceleration policy
// the program would choose here; without it the engine's default holds.
// `--transparent` makes the window see-through as the widget's is: an RGBA
// visual, no window background, and a web view without a background of its own.
// `--deliver=FILE` sends the page one line of FILE every 33 ms (`--every=MS`
// otherwise), in turn, as the argument of `window.deliverFrame`, the way the
// program's events go: a JSON text argument of one unchanging function.
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "shell/assets.hpp"
#include "shell/gtk/graphics.hpp"
#include "shell/gtk/web_view.hpp"

namespace {

void serve(WebKitURISchemeRequest* request, gpointer) {
  auto asset = app_lib::shell::lookup_asset(app_lib::shell::embedded_assets(),
                                            webkit_uri_scheme_request_get_path(request));
  if (!asset) {
    GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  auto* body = new std::string(std::move(asset->body));
  GInputStream* stream = g_memory_input_stream_new_from_data(
      body->data(), static_cast<gssize>(body->size()), +[](gpointer) {});
  g_object_set_data_full(
      G_OBJECT(stream), "body", body,
      +[](gpointer data) { delete static_cast<std::string*>(data); });
  webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(body->size()),
                                   asset->mime.c_str());
  g_object_unref(stream);
}

struct Delivery {
  WebKitWebView* view;
  std::vector<std::string> lines;
  std::size_t next = 0;
};

gboolean deliver(gpointer data) {
  auto* delivery = static_cast<Delivery*>(data);
  const auto& line = delivery->lines[delivery->next++ % delivery->lines.size()];
  app_lib::shell::gtk::call_page_function(
      delivery->view, "window.deliverFrame && window.deliverFrame(JSON.parse(line));",
      {{"line", line}});
  return G_SOURCE_CONTINUE;
}

}  // namespace

int main(int argc, char** argv) {
  g_setenv("NO_AT_BRIDGE", "1", FALSE);
  gchar* page = nullptr;
  gchar* size = nullptr;
  gchar* acceleration = nullptr;
  gchar* frames = nullptr;
  gboolean transparent = FALSE;
  gint every = 33;
  GOptionEntry options[] = {
      {"every", 0, 0, G_OPTION_ARG_INT, &every, "milliseconds between deliveries", "MS"},
      {"deliver", 0, 0, G_OPTION_ARG_FILENAME, &frames, "lines to send the page, one every MS",
       "FILE"},
      {"transparent", 0, 0, G_OPTION_ARG_NONE, &transparent, "a see-through window", nullptr},
      {"acceleration", 0, 0, G_OPTION_ARG_STRING, &acceleration,
       "\"machine\": the program's policy", "POLICY"},
      {"page", 0, 0, G_OPTION_ARG_FILENAME, &page, "HTML file to show instead", "FILE"},
      {"size", 0, 0, G_OPTION_ARG_STRING, &size, "window size", "WxH"},
      {nullptr, 0, 0, G_OPTION_ARG_NONE, nullptr, nullptr, nullptr}};
  GError* error = nullptr;
  if (!gtk_init_with_args(&argc, &argv, nullptr, options, nullptr, &error)) {
    std::fprintf(stderr, "%s\n", error != nullptr ? error->message : "cannot open the display");
    return 2;
  }
  int width = 800;
  int height = 600;
  if (size != nullptr && std::sscanf(size, "%dx%d", &width, &height) != 2) {
    std::fprintf(stderr, "--size wants WIDTHxHEIGHT, not %s\n", size);
    return 2;
  }
  webkit_web_context_register_uri_scheme(webkit_web_context_get_default(), "bare", serve, nullptr,
                                         nullptr);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), width, height);
  if (transparent) {
    if (GdkVisual* visual = gdk_screen_get_rgba_visual(gtk_widget_get_screen(window))) {
      gtk_widget_set_visual(window, visual);
    }
    gtk_widget_set_app_paintable(window, TRUE);
  }
  GtkWidget* view = webkit_web_view_new();
  if (transparent) {
    GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(WEBKIT_WEB_VIEW(view), &clear);
  }
  if (g_strcmp0(acceleration, "machine") == 0) {
    app_lib::shell::gtk::apply_acceleration(webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view)),
                                            app_lib::shell::gtk::machine_acceleration());
  }
  g_signal_connect(view, "load-changed",
                   G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer) {
                     if (event == WEBKIT_LOAD_FINISHED) std::fprintf(stderr, "page loaded\n");
                   }),
                   nullptr);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_container_add(GTK_CONTAINER(window), view);
  if (page == nullptr) {
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "bare://localhost/");
  } else {
    gchar* absolute = g_canonicalize_filename(page, nullptr);
    gchar* uri = g_filename_to_uri(absolute, nullptr, nullptr);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), uri);
    g_free(uri);
    g_free(absolute);
  }
  Delivery delivery{WEBKIT_WEB_VIEW(view), {}};
  if (frames != nullptr) {
    std::ifstream in(frames);
    for (std::string line; std::getline(in, line);) {
      if (!g_utf8_validate(line.data(), static_cast<gssize>(line.size()), nullptr)) {
        std::fprintf(stderr, "--deliver: %s holds a line that is not UTF-8\n", frames);
        return 2;
      }
      delivery.lines.push_back(line);
    }
    if (delivery.lines.empty()) {
      std::fprintf(stderr, "--deliver: no line in %s\n", frames);
      return 2;
    }
    if (every <= 0) {
      std::fprintf(stderr, "--every wants a positive number of milliseconds\n");
      return 2;
    }
    g_timeout_add(static_cast<guint>(every), deliver, &delivery);
  }
  gtk_widget_show_all(window);
  gtk_main();
  g_free(frames);
  g_free(page);
  g_free(size);
  g_free(acceleration);
  return 0;
}
