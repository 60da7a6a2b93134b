#pragma once

#include <webkit2/webkit2.h>

#include "shell/rendering.hpp"

namespace app_lib::shell::gtk {

// What this machine and the default display offer, found once.
Acceleration machine_acceleration();

// `settings` with the hardware-acceleration policy the machine calls for.
void apply_acceleration(WebKitSettings* settings, Acceleration acceleration);

}  // namespace app_lib::shell::gtk
