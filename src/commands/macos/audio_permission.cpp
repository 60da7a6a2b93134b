#include "commands/macos/audio_permission.hpp"

#include <array>

#include <fmt/format.h>

#include "runtime/child_process.hpp"

namespace app_lib::commands::macos::audio_permission {

std::expected<void, std::string> open_audio_capture_settings() {
  const std::array<std::string, 1> args{std::string(kAudioCapturePane)};
  auto run = runtime::run_process("open", args);
  if (!run) {
    // The runner names the program before the system's message; the page wants the message.
    std::string_view message = run.error().message;
    const std::string named = fmt::format("failed to start `{}`: ", "open");
    if (message.starts_with(named)) message.remove_prefix(named.size());
    return std::unexpected(fmt::format("could not open System Settings: {}", message));
  }
  if (run->exit_code != 0) {
    return std::unexpected(std::string("System Settings refused to open"));
  }
  return {};
}

}  // namespace app_lib::commands::macos::audio_permission
