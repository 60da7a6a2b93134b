#pragma once

#include <string>
#include <vector>

#include "platform/audio/simulation.hpp"

namespace test {

inline app_lib::platform::audio::RunningApplication spotify(int pid = 501) {
  return {"com.spotify.client", pid, std::nullopt};
}
inline app_lib::platform::audio::RunningApplication music(int pid = 502) {
  return {"com.apple.Music", pid, std::nullopt};
}

// A fresh simulated audio system for one test, by default driven one IO
// cycle at a time; emptied again when the test ends.
class AudioSystem {
 public:
  explicit AudioSystem(
      std::vector<app_lib::platform::audio::RunningApplication> running = {},
      app_lib::platform::audio::Clocking clocking = app_lib::platform::audio::Clocking::manual) {
    app_lib::platform::audio::Configuration config;
    config.applications = std::move(running);
    config.clocking = clocking;
    app_lib::platform::audio::reset(std::move(config));
  }
  explicit AudioSystem(app_lib::platform::audio::Configuration config) {
    app_lib::platform::audio::reset(std::move(config));
  }
  ~AudioSystem() { app_lib::platform::audio::reset(); }
  AudioSystem(const AudioSystem&) = delete;
  AudioSystem& operator=(const AudioSystem&) = delete;
};

}  // namespace test
