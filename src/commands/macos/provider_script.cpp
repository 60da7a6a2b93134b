/*
 * Runs the chosen player's script with the default request and reads what it prints as a Track.
 * The controller deals with the process and its failures, and Track::from_json with the text. Both
 * kinds of failure end as an Error, logged here at a level that depends on the cause.
 */
#include "commands/macos/provider_script.hpp"

#include "commands/macos/scripts.hpp"
#include "runtime/log.hpp"

namespace app_lib::commands::macos::provider_script {

std::expected<Track, Error> get_current_track(ProviderScript provider,
                                              const script_controller::Wait& wait) {
  // Logs under the script controller's target, so its lines appear beside those of the run itself.
  auto log = runtime::log::logger("app_lib::commands::macos::script_controller");
  ScriptController controller{
      std::string(provider == ProviderScript::Spotify ? scripts::SPOTIFY_PROVIDER_SCRIPT
                                                      : scripts::MUSIC_PROVIDER_SCRIPT),
      ScriptController::generate_json()};
  auto output = controller.execute(wait);
  if (!output) {
    // A program that cannot be started has been told of once; this repeats every cycle.
    if (output.error() == Error::NoData)
      log->debug("{}", debug_text(output.error()));
    else if (output.error() != Error::Aborted)
      log->error("{}", debug_text(output.error()));
    return std::unexpected(output.error());
  }
  // The printed text alone decides; a script that prints no readable track ends as
  // DeserializationFailed.
  auto track = Track::from_json(output->stdout_text);
  if (!track) {
    log->error("{}", track.error());
    // The parser's message goes to the log, as Error has no room for it.
    return std::unexpected(Error::DeserializationFailed);
  }
  return std::move(*track);
}

}  // namespace app_lib::commands::macos::provider_script
