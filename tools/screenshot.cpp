// Writes a PNG of the whole X screen: `quavely-screenshot [--drawn SECONDS] out.png`.
// With --drawn it waits, up to SECONDS, for windows to have drawn on the screen and
// for the picture to hold still, and fails when nothing was drawn in that time.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>
#include <thread>

#include <gtk/gtk.h>

namespace {

GdkPixbuf* shoot() {
  GdkWindow* root = gdk_get_default_root_window();
  return gdk_pixbuf_get_from_window(root, 0, 0, gdk_window_get_width(root),
                                    gdk_window_get_height(root));
}

// Pixels that differ from the bare screen's black.
long drawn_pixels(GdkPixbuf* shot) {
  const int width = gdk_pixbuf_get_width(shot), height = gdk_pixbuf_get_height(shot);
  const int stride = gdk_pixbuf_get_rowstride(shot), channels = gdk_pixbuf_get_n_channels(shot);
  const guchar* pixels = gdk_pixbuf_read_pixels(shot);
  long drawn = 0;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const guchar* p = pixels + y * stride + x * channels;
      if (p[0] != 0 || p[1] != 0 || p[2] != 0) ++drawn;
    }
  }
  return drawn;
}

bool same(GdkPixbuf* a, GdkPixbuf* b) {
  const gsize length = gdk_pixbuf_get_byte_length(a);
  return length == gdk_pixbuf_get_byte_length(b) &&
         std::memcmp(gdk_pixbuf_read_pixels(a), gdk_pixbuf_read_pixels(b), length) == 0;
}

// The picture once something is drawn and nothing has changed for `still`; the last
// drawn one when it never holds still; none when nothing was drawn by `deadline`.
GdkPixbuf* shoot_drawn(std::chrono::steady_clock::time_point deadline) {
  using namespace std::chrono_literals;
  constexpr std::chrono::milliseconds every = 250ms, still = 2s;
  GdkPixbuf* last = nullptr;
  auto unchanged_since = std::chrono::steady_clock::now();
  for (;;) {
    while (gtk_events_pending()) gtk_main_iteration();
    GdkPixbuf* shot = shoot();
    const auto now = std::chrono::steady_clock::now();
    if (shot != nullptr && drawn_pixels(shot) > 0) {
      if (last == nullptr || !same(last, shot)) unchanged_since = now;
      if (last != nullptr) g_object_unref(last);
      last = shot;
      if (now - unchanged_since >= still) return last;
    } else if (shot != nullptr) {
      g_object_unref(shot);
    }
    if (now >= deadline) return last;
    std::this_thread::sleep_for(every);
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::optional<double> drawn_within;
  if (argc == 4 && std::string_view(argv[1]) == "--drawn") drawn_within = std::atof(argv[2]);
  if (argc != 2 && !(drawn_within && *drawn_within > 0)) {
    std::fprintf(stderr, "usage: %s [--drawn SECONDS] out.png\n", argv[0]);
    return 2;
  }
  const char* out = argv[argc - 1];
  // A screen reader's bus is of no use here, and would only add lines to the output.
  g_setenv("NO_AT_BRIDGE", "1", TRUE);
  if (!gtk_init_check(&argc, &argv)) {
    std::fprintf(stderr, "cannot open the display\n");
    return 1;
  }
  GdkPixbuf* shot = nullptr;
  if (drawn_within) {
    shot = shoot_drawn(std::chrono::steady_clock::now() +
                       std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                           std::chrono::duration<double>(*drawn_within)));
    if (shot == nullptr) {
      std::fprintf(stderr, "nothing was drawn on the screen within %g s\n", *drawn_within);
      return 1;
    }
  } else {
    shot = shoot();
  }
  GError* error = nullptr;
  if (shot == nullptr || !gdk_pixbuf_save(shot, out, "png", &error, nullptr)) {
    std::fprintf(stderr, "cannot save %s: %s\n", out, error ? error->message : "no image");
    return 1;
  }
  g_object_unref(shot);
  return 0;
}
