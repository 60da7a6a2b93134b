/*
 * Decides from the machine's graphics facts whether the web views composite on the GPU, and reads
 * and names the values involved.
 */
#include "shell/rendering.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <string>

namespace app_lib::shell {

Acceleration acceleration_for(const GraphicsFacts& facts) {
  // One failing condition is enough to turn compositing off.
  bool hardware = !facts.software_forced && facts.render_node && facts.direct_display;
  return hardware ? Acceleration::engine_default : Acceleration::never;
}

bool env_true(std::string_view value) {
  std::string lower(value);
  // tolower is undefined for most negative values, which a plain char may hold.
  std::ranges::transform(lower, lower.begin(), [](unsigned char c) { return std::tolower(c); });
  constexpr std::array<std::string_view, 4> yes{"1", "true", "yes", "y"};
  return std::ranges::find(yes, lower) != yes.end();
}

std::string_view acceleration_name(Acceleration acceleration) {
  return acceleration == Acceleration::engine_default ? "left to the engine" : "never";
}

}  // namespace app_lib::shell
