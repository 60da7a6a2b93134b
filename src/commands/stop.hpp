#pragma once

#include <string>

#include "runtime/task.hpp"

namespace app_lib::commands::stop {

// Empties the slot and aborts its task without waiting for it:
// "Task stopped." (after the line "stop music" on standard output) or "No task was running.".
std::string stop_music(runtime::TaskSlot& slot);

}  // namespace app_lib::commands::stop
