#pragma once

#include <string_view>

// Whether the web views composite on the GPU: under a software GL renderer the
// compositor only adds work, so such machines paint without it.
namespace app_lib::shell {

// What the machine offers for GL, as the backend finds it.
struct GraphicsFacts {
  bool software_forced = false;  // LIBGL_ALWAYS_SOFTWARE set to a true value
  bool render_node = false;      // a DRM render node the process may open
  bool direct_display = true;    // the display server can share GPU buffers (X11: DRI3)
};

// `engine_default` leaves the choice to the web engine, which composites on the GPU.
enum class Acceleration { engine_default, never };

Acceleration acceleration_for(const GraphicsFacts& facts);

// Mesa's reading of a boolean environment value: "1", "true", "yes", "y" in any case.
bool env_true(std::string_view value);

std::string_view acceleration_name(Acceleration acceleration);

}  // namespace app_lib::shell
