#pragma once

#include <expected>
#include <string>

#include "audio/macos/sys.hpp"
#include "audio/macos/tap.hpp"
#include "audio/ring.hpp"

namespace app_lib::audio::macos {

// Pushes one IO cycle's input into the ring as mono samples, unless the ring
// is busy: then the cycle's samples are dropped rather than waited for.
void push_input(LockedRing& ring, const sys::AudioBufferList* input) noexcept;

// The running capture: a private aggregate device over one tap, with an IO
// block that writes into the ring. Dropping it stops the device, destroys the
// IO procedure, the device and the tap, and last releases the block.
class TapStream {
 public:
  // Takes the tap and one reference to the ring; on failure both are released
  // with everything made so far.
  static std::expected<TapStream, std::string> start(ProcessTap tap, SharedRing ring);

  TapStream(TapStream&& other) noexcept;
  TapStream& operator=(TapStream&& other) noexcept;
  TapStream(const TapStream&) = delete;
  TapStream& operator=(const TapStream&) = delete;
  ~TapStream();

  double sample_rate() const noexcept { return sample_rate_; }
  sys::AudioObjectID aggregate_device() const noexcept { return device_; }

 private:
  TapStream(void* block, sys::AudioDeviceIOProcID proc, ProcessTap tap, sys::AudioObjectID device,
            double sample_rate) noexcept;
  void tear_down() noexcept;

  void* block_ = nullptr;
  sys::AudioDeviceIOProcID proc_ = nullptr;
  ProcessTap tap_;
  sys::AudioObjectID device_ = 0;
  double sample_rate_ = 0.0;
};

}  // namespace app_lib::audio::macos
