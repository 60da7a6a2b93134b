#include "commands/audio/stop.hpp"

#include <algorithm>
#include <chrono>
#include <thread>

namespace app_lib::commands::audio::stop {

void end_and_wait(runtime::TaskHandle& task) {
  task.abort();
  // The handle offers no join; an aborted emitter ends at its next tick, so the
  // wait is short, and a growing pause keeps it from spinning.
  auto pause = std::chrono::microseconds(50);
  while (!task.is_finished()) {
    std::this_thread::sleep_for(pause);
    pause = std::min<std::chrono::microseconds>(pause * 2, std::chrono::milliseconds(2));
  }
}

void stop_audio_capture(runtime::TaskSlot& slot) {
  auto handle = slot.lock();
  if (!handle->has_value()) return;
  runtime::TaskHandle task = std::move(**handle);
  handle->reset();
  end_and_wait(task);
}

}  // namespace app_lib::commands::audio::stop
