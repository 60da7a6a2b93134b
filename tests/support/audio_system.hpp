#pragma once

#include <string>
#include <vector>

#include "platform/audio/simulation.hpp"

namespace test {

inline platform::audio::RunningApplication spotify(int pid = 501) {
  return {"com.spotify.client", pid, std::nullopt};
}
inline platform::audio::RunningApplication music(int pid = 502) {
  return {"com.apple.Music", pid, std::nullopt};
}

// A fresh simulated audio system for one test, by default driven one IO
// cycle at a time; emptied again when the test ends.
class AudioSystem {
 public:
  explicit AudioSystem(std::vector<platform::audio::RunningApplication> running = {},
                       platform::audio::Clocking clocking = platform::audio::Clocking::manual) {
    platform::audio::Configuration config;
    config.applications = std::move(running);
    config.clocking = clocking;
    platform::audio::reset(std::move(config));
  }
  explicit AudioSystem(platform::audio::Configuration config) {
    platform::audio::reset(std::move(config));
  }
  ~AudioSystem() { platform::audio::reset(); }
  AudioSystem(const AudioSystem&) = delete;
  AudioSystem& operator=(const AudioSystem&) = delete;
};

}  // namespace test
