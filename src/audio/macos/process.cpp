/*
 * Goes from a player's name to its Core Audio object in three steps: the name picks a bundle
 * identifier, AppKit's list of running applications gives a process id, and Core Audio translates
 * that id. Each step needs the result of the one before, and the first to come up empty ends the
 * search with none.
 */
#include "audio/macos/process.hpp"

namespace app_lib::audio::macos::process {

std::optional<sys::AudioObjectID> audio_object_for(std::string_view provider) {
  const char* bundle = provider == "Apple"     ? "com.apple.Music"
                       : provider == "Spotify" ? "com.spotify.client"
                                               : nullptr;
  if (bundle == nullptr) return std::nullopt;
  // Classes are looked up by name at run time, so either may be missing; a null here ends the
  // search.
  sys::Class running_application = sys::class_named("NSRunningApplication");
  sys::Class string_class = sys::class_named("NSString");
  if (running_application == nullptr || string_class == nullptr) return std::nullopt;

  // Every object the framework answers here is autoreleased: nothing to release.
  sys::id bundle_id = sys::send<sys::id>(sys::as_object(string_class),
                                         sys::selector("stringWithUTF8String:"), bundle);
  if (bundle_id == nullptr) return std::nullopt;
  sys::id instances =
      sys::send<sys::id>(sys::as_object(running_application),
                         sys::selector("runningApplicationsWithBundleIdentifier:"), bundle_id);
  if (instances == nullptr) return std::nullopt;
  // The count is checked first because objectAtIndex: raises an exception on an empty array.
  if (sys::send<sys::NSUInteger>(instances, sys::selector("count")) == 0) return std::nullopt;
  sys::id first =
      sys::send<sys::id>(instances, sys::selector("objectAtIndex:"), sys::NSUInteger{0});
  if (first == nullptr) return std::nullopt;
  std::int32_t pid = sys::send<std::int32_t>(first, sys::selector("processIdentifier"));
  // processIdentifier is -1 for an application without a process id.
  if (pid < 1) return std::nullopt;

  const sys::AudioObjectPropertyAddress address{
      sys::kAudioHardwarePropertyTranslatePIDToProcessObject, sys::kAudioObjectPropertyScopeGlobal,
      sys::kAudioObjectPropertyElementMain};
  sys::AudioObjectID object = sys::kAudioObjectUnknown;
  sys::UInt32 size = sizeof object;
  // The process id travels as the qualifier of the query, and the answer is written to object.
  sys::OSStatus status = sys::AudioObjectGetPropertyData(sys::kAudioObjectSystemObject, &address,
                                                         sizeof pid, &pid, &size, &object);
  // A process that Core Audio doesn't know can come back as the unknown object with a status of 0,
  // so both are tested.
  if (status != 0 || object == sys::kAudioObjectUnknown) return std::nullopt;
  return object;
}

}  // namespace app_lib::audio::macos::process
