#pragma once

namespace app_lib::config {

// The application's bus name; the launcher, which links nothing of the program,
// reads it here too.
inline constexpr char kIdentifier[] = "fr.vantorelworks.quavely";

}  // namespace app_lib::config
