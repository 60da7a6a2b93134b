#pragma once

#include <memory>
#include <string_view>

#include "audio/frames.hpp"

namespace app_lib::audio {

// What build_source chose for a source selector.
enum class SpectrumSource {
  Tap,        // frames from a process tap
  Synthetic,  // the synthetic animation: taps unavailable, or the tap did not start
  Idle,       // the player is not running: no frames
  Denied,     // the tap was refused: the synthetic animation
};

struct BuiltSource {
  SpectrumSource kind;
  std::unique_ptr<SpectrumFrames> frames;  // none for Idle
};

// "Apple" and "Spotify" tap that player; any other selector ("Other",
// "exact:...") taps all system audio. No failure reaches the caller: each
// becomes a kind, and is logged.
BuiltSource build_source(std::string_view selector);

}  // namespace app_lib::audio
