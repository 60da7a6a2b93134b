/*
 * Turns a playback action into a one-line player script or a media key. player_script makes the
 * choice: when it returns no script, playback sends the key code to the application the provider
 * names. Both routes drop their result, so a caller cannot tell whether the player obeyed.
 */
#include "commands/macos/controls.hpp"

#include <string>

#include "commands/macos/accessibility.hpp"
#include "commands/macos/media_remote.hpp"
#include "commands/macos/script_controller.hpp"
#include "commands/macos/scripts.hpp"

namespace app_lib::commands::macos::controls {

std::optional<std::string_view> player_script(Action action, std::string_view provider) {
  const bool apple = provider == "Apple";
  // The match is exact: "spotify" gets no script and takes the media-key route.
  if (!apple && provider != "Spotify") return std::nullopt;
  switch (action) {
    case Action::previous:
      return apple ? "Application('Music').previousTrack()"
                   : "Application('Spotify').previousTrack()";
    case Action::next:
      return apple ? "Application('Music').nextTrack()" : "Application('Spotify').nextTrack()";
    case Action::play:
      return apple ? "Application('Music').play()" : "Application('Spotify').play()";
    case Action::pause:
      return apple ? "Application('Music').pause()" : "Application('Spotify').pause()";
  }
  return std::nullopt;
}

std::uint32_t key_code(Action action) {
  switch (action) {
    case Action::next:
      return 17;
    case Action::previous:
      return 18;
    // Both send the toggle key, so the application's current state decides whether it starts or
    // stops.
    case Action::play:
    case Action::pause:
      break;
  }
  return 16;
}

void playback(Action action, std::string_view provider, const script_controller::Wait& wait) {
  if (auto script = player_script(action, provider)) {
    (void)ScriptController{std::string(*script), std::nullopt}.execute(wait);
    return;
  }
  (void)media_remote::send_media_key_to_app(provider, key_code(action), wait);
}

void pause_native_providers(const script_controller::Wait& wait) {
  (void)ScriptController{std::string(scripts::PAUSE_NATIVE_PROVIDERS_SCRIPT), std::nullopt}.execute(
      wait);
}

// The answer is the trust held at the time of the call; it does not wait for the user to respond
// to the prompt.
bool request_accessibility_permission() {
  return accessibility::is_process_trusted({.prompt = true});
}

}  // namespace app_lib::commands::macos::controls
