#include "commands/macos/audio_permission.hpp"

#include <array>

#include <fmt/format.h>

#include "runtime/child_process.hpp"

namespace app_lib::commands::macos::audio_permission {

std::expected<void, std::string> open_audio_capture_settings() {
  const std::array<std::string, 1> args{std::string(kAudioCapturePane)};
  // It runs on the main thread: a hung `open` must not freeze the windows.
  auto run = runtime::run_process("open", args, {}, std::chrono::seconds(10));
  if (!run) {
    return std::unexpected(fmt::format("could not open System Settings: {}", run.error().message));
  }
  if (run->exit_code != 0) {
    return std::unexpected(std::string("System Settings refused to open"));
  }
  return {};
}

}  // namespace app_lib::commands::macos::audio_permission
