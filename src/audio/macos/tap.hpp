#pragma once

#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "audio/macos/sys.hpp"

namespace app_lib::audio::macos {

// A process tap and the description it was made from. Dropping it destroys
// the tap, then releases the description and its UUID text.
class ProcessTap {
 public:
  // `initializer`: a CATapDescription initializer taking one array of process
  // objects ("initStereoMixdownOfProcesses:" or "initStereoGlobalTapButExcludeProcesses:").
  static std::expected<ProcessTap, std::string> create(
      std::string_view initializer, std::span<const sys::AudioObjectID> processes);

  ProcessTap(ProcessTap&& other) noexcept;
  ProcessTap& operator=(ProcessTap&& other) noexcept;
  ProcessTap(const ProcessTap&) = delete;
  ProcessTap& operator=(const ProcessTap&) = delete;
  ~ProcessTap();

  sys::AudioObjectID id() const noexcept { return tap_; }
  sys::CFStringRef uuid() const noexcept { return uuid_; }

  // Destroys the tap now; what is left is an empty value.
  void reset() noexcept;

 private:
  ProcessTap(sys::CFStringRef uuid, sys::id description, sys::AudioObjectID tap) noexcept
      : uuid_(uuid), description_(description), tap_(tap) {}

  sys::CFStringRef uuid_ = nullptr;
  sys::id description_ = nullptr;
  sys::AudioObjectID tap_ = 0;
};

}  // namespace app_lib::audio::macos
