#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace app_lib::commands::macos::audio_permission {

inline constexpr std::string_view kAudioCapturePane =
    "x-apple.systempreferences:com.apple.preference.security?Privacy_AudioCapture";

// Runs `open` with the audio-capture privacy pane and waits for it to exit.
std::expected<void, std::string> open_audio_capture_settings();

}  // namespace app_lib::commands::macos::audio_permission
