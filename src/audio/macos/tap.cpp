/*
 * Builds a Core Audio process tap through the Objective-C runtime and owns it until it is reset or
 * destroyed. Creation first checks that the functions and classes exist, then fills a process
 * list, initializes a description with it, retains the description's UUID text and finally asks
 * for the tap. A failure after the description exists releases what was gained up to then. A move
 * empties its source, so the tap has one owner at a time.
 */
#include "audio/macos/tap.hpp"

#include <utility>

#include <fmt/format.h>

namespace app_lib::audio::macos {

std::expected<ProcessTap, std::string> ProcessTap::create(
    std::string_view initializer, std::span<const sys::AudioObjectID> processes) {
  const auto& symbols = sys::process_tap_symbols();
  if (!symbols)
    return std::unexpected(std::string("Core Audio process taps need macOS 14.4 or later"));
  sys::Class description_class = sys::class_named("CATapDescription");
  if (description_class == nullptr)
    return std::unexpected(std::string("CATapDescription is unavailable"));
  sys::Class array_class = sys::class_named("NSMutableArray");
  if (array_class == nullptr) return std::unexpected(std::string("NSMutableArray is unavailable"));
  sys::Class number_class = sys::class_named("NSNumber");
  if (number_class == nullptr) return std::unexpected(std::string("NSNumber is unavailable"));

  // The list and its numbers are autoreleased; the description keeps the list.
  sys::id list = sys::send<sys::id>(sys::as_object(array_class), sys::selector("array"));
  if (list == nullptr) return std::unexpected(std::string("could not build the process list"));
  for (sys::AudioObjectID process : processes) {
    sys::id number = sys::send<sys::id>(sys::as_object(number_class),
                                        sys::selector("numberWithUnsignedInt:"), process);
    sys::send<void>(list, sys::selector("addObject:"), number);
  }

  sys::id allocated = sys::send<sys::id>(sys::as_object(description_class), sys::selector("alloc"));
  // The initializer's result is an owned reference, so later exits must release it or hand it to
  // the ProcessTap. A message to nil gives nil, so the check below covers a failed alloc too.
  sys::id description = sys::send<sys::id>(allocated, sys::selector(initializer), list);
  if (description == nullptr) {
    return std::unexpected(std::string("CATapDescription could not be created"));
  }

  sys::id uuid = sys::send<sys::id>(description, sys::selector("UUID"));
  sys::id uuid_text = uuid ? sys::send<sys::id>(uuid, sys::selector("UUIDString")) : nullptr;
  if (uuid_text == nullptr) {
    sys::send<void>(description, sys::selector("release"));
    return std::unexpected(std::string("the tap description has no UUID"));
  }
  // The text is autoreleased, so it needs a reference of its own to outlive the pool. NSString is
  // toll-free bridged, which lets CFRetain and the cast work on it.
  auto uuid_string = static_cast<sys::CFStringRef>(sys::CFRetain(uuid_text));

  sys::AudioObjectID tap = 0;
  sys::OSStatus status = symbols->create(description, &tap);
  // A zero id counts as failure even with status 0, because tap_ == 0 marks an empty value that
  // reset() skips.
  if (status != 0 || tap == 0) {
    sys::send<void>(description, sys::selector("release"));
    sys::CFRelease(uuid_string);
    return std::unexpected(
        fmt::format("AudioHardwareCreateProcessTap failed with status {}", status));
  }
  return ProcessTap(uuid_string, description, tap);
}

ProcessTap::ProcessTap(ProcessTap&& other) noexcept
    : uuid_(std::exchange(other.uuid_, nullptr)),
      description_(std::exchange(other.description_, nullptr)),
      tap_(std::exchange(other.tap_, 0)) {}

ProcessTap& ProcessTap::operator=(ProcessTap&& other) noexcept {
  // Without this check a self-move would destroy the tap it is meant to keep.
  if (this != &other) {
    reset();
    uuid_ = std::exchange(other.uuid_, nullptr);
    description_ = std::exchange(other.description_, nullptr);
    tap_ = std::exchange(other.tap_, 0);
  }
  return *this;
}

ProcessTap::~ProcessTap() {
  reset();
}

void ProcessTap::reset() noexcept {
  // Makes repeated calls and the destruction of moved-from values do nothing.
  if (tap_ == 0) return;
  // Statuses are of no use here: there is nothing left to undo.
  if (const auto& symbols = sys::process_tap_symbols()) (void)symbols->destroy(tap_);
  sys::send<void>(description_, sys::selector("release"));
  sys::CFRelease(uuid_);
  uuid_ = nullptr;
  description_ = nullptr;
  tap_ = 0;
}

}  // namespace app_lib::audio::macos
