// The yardstick for start-up and memory: a bare WebKitGTK window that serves the
// same embedded page table from a custom scheme and does nothing else.
#include <cstdio>
#include <string>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "shell/assets.hpp"

namespace {

void serve(WebKitURISchemeRequest* request, gpointer) {
  auto asset =
      shell::lookup_asset(shell::embedded_assets(), webkit_uri_scheme_request_get_path(request));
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

}  // namespace

int main(int argc, char** argv) {
  g_setenv("NO_AT_BRIDGE", "1", FALSE);
  gtk_init(&argc, &argv);
  webkit_web_context_register_uri_scheme(webkit_web_context_get_default(), "bare", serve, nullptr,
                                         nullptr);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 800, 600);
  GtkWidget* view = webkit_web_view_new();
  g_signal_connect(view, "load-changed",
                   G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer) {
                     if (event == WEBKIT_LOAD_FINISHED) std::fprintf(stderr, "page loaded\n");
                   }),
                   nullptr);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_container_add(GTK_CONTAINER(window), view);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "bare://localhost/");
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
