#pragma once

#include <optional>

#include "runtime/task.hpp"

namespace app_lib::commands::audio::stop {

// Aborts the task and waits until it has ended, however it ends.
void end_and_wait(runtime::TaskHandle& task);

// Empties the slot, ending the emitter in it; the slot is locked throughout.
void stop_audio_capture(runtime::TaskSlot& slot);

}  // namespace app_lib::commands::audio::stop
