// Whether the web views' compositor would run on a GPU or on Mesa's software renderer.
#include "shell/gtk/graphics.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <X11/Xlib.h>
#include <gdk/gdkx.h>

#include "runtime/log.hpp"

namespace app_lib::shell::gtk {
namespace {

// A node counts only if this process can open it for reading and writing, so one the user has no
// rights to is passed over like a missing one. The error code keeps an absent /dev/dri from
// throwing; the loop then has no entries and the answer is false.
bool has_render_node() {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", error)) {
    if (!entry.path().filename().string().starts_with("renderD")) continue;
    int fd = ::open(entry.path().c_str(), O_RDWR | O_CLOEXEC);
    if (fd >= 0) {
      ::close(fd);
      return true;
    }
  }
  return false;
}

// Mesa reaches the GPU on X only through DRI3; Xvfb and remote displays lack it.
bool display_shares_buffers() {
  GdkDisplay* display = gdk_display_get_default();
  // DRI3 is a question for X alone, so another kind of display, or none at all, counts as sharing
  // buffers.
  if (display == nullptr || !GDK_IS_X11_DISPLAY(display)) return true;
  int opcode = 0, event = 0, error = 0;
  return XQueryExtension(gdk_x11_display_get_xdisplay(display), "DRI3", &opcode, &event, &error) !=
         0;
}

}  // namespace

Acceleration machine_acceleration() {
  // The static runs its initialiser once, even with several threads calling. The default display
  // must be open before the first call, as a later change goes unnoticed.
  static const Acceleration chosen = [] {
    const char* forced = std::getenv("LIBGL_ALWAYS_SOFTWARE");
    GraphicsFacts facts{.software_forced = forced != nullptr && env_true(forced),
                        .render_node = has_render_node(),
                        .direct_display = display_shares_buffers()};
    Acceleration acceleration = acceleration_for(facts);
    runtime::log::logger("app_lib::shell::gtk")
        ->info(
            "web views: hardware acceleration {} (software GL forced: {}, render node: {}, "
            "display shares GPU buffers: {})",
            acceleration_name(acceleration), facts.software_forced, facts.render_node,
            facts.direct_display);
    return acceleration;
  }();
  return chosen;
}

void apply_acceleration(WebKitSettings* settings, Acceleration acceleration) {
  // Other values leave the policy already in the settings untouched.
  if (acceleration == Acceleration::never) {
    webkit_settings_set_hardware_acceleration_policy(settings,
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  }
}

}  // namespace app_lib::shell::gtk
