#pragma once

#include "commands/macos/accessibility.hpp"

// The stand-in for systems without an accessibility trust query: it answers
// what it was last set to (false at start).
namespace app_lib::platform::accessibility {

// For tests: the stand-in's answer, and the queries it was given.
void set_trusted(bool trusted);
int prompt_requests();

}  // namespace app_lib::platform::accessibility
