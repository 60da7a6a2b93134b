/*
 * Runs the script programs as child processes under a caller's stop token and time limit. Both the
 * Swift path and ScriptController::execute go through run, which hands each result to note_start
 * before returning it. note_start keeps, for the whole process, the last reason each program could
 * not start, so that a polling loop does not repeat the same warning each cycle. Callers lower
 * their own line with level_for, and execute turns process errors into the smaller Error set.
 */
#include "commands/macos/script_controller.hpp"

#include <map>
#include <mutex>
#include <vector>

#include "runtime/json.hpp"
#include "runtime/log.hpp"

namespace app_lib::commands::macos::script_controller {
namespace {

constexpr std::string_view kTarget = "app_lib::commands::macos::script_controller";

// Why each script program could not be started when last tried; absent once it could.
void note_start(std::string_view program,
                const std::expected<runtime::ProcessOutput, runtime::ProcessError>& result) {
  // Never destroyed: the polling task is detached and may still poll while the
  // process runs its exit handlers.
  static auto* const mutex = new std::mutex;
  // Keyed by program name; std::less<> lets find take a string_view without building a string.
  static auto* const reasons = new std::map<std::string, std::string, std::less<>>;
  const bool failed = !result && result.error().kind == runtime::ProcessError::Kind::start_failed;
  if (!failed && !result) return;  // stopped or timed out: says nothing of the program
  // Held through the warning as well, so two threads with the same failure write one line between
  // them.
  std::lock_guard lock(*mutex);
  auto known = reasons->find(program);
  // The program ran, so its old reason is forgotten and a later failure is news again.
  if (!failed) {
    if (known != reasons->end()) reasons->erase(known);
    return;
  }
  const std::string& reason = result.error().message;
  // For the results reason A, A, B, a successful run, B, this warns at the first, third and fifth.
  if (known != reasons->end() && known->second == reason) return;
  reasons->insert_or_assign(std::string(program), reason);
  runtime::log::logger(kTarget)->warn(
      "the player scripts cannot run on this system: `{}` cannot be started ({}); no track is "
      "detected until it can",
      program, reason);
}

}  // namespace

std::expected<runtime::ProcessOutput, runtime::ProcessError> run(std::string_view program,
                                                                 std::span<const std::string> args,
                                                                 const Wait& wait) {
  auto result = runtime::run_process(program, args, wait.stop, wait.time_limit);
  // Must see each result, successes too, or an old reason would never be cleared.
  note_start(program, result);
  return result;
}

spdlog::level::level_enum level_for(const runtime::ProcessError& error,
                                    spdlog::level::level_enum otherwise) {
  return error.kind == runtime::ProcessError::Kind::start_failed ? spdlog::level::debug : otherwise;
}

std::expected<runtime::ProcessOutput, runtime::ProcessError> run_swift(std::string_view script,
                                                                       const Wait& wait) {
  // The whole script travels as one argument; no temporary file is written.
  const std::string args[] = {"-e", std::string(script)};
  return run("swift", args, wait);
}

std::string trimmed_stdout(const runtime::ProcessOutput& output) {
  constexpr std::string_view space = " \t\n\r\f\v";
  std::string_view text = output.stdout_text;
  auto first = text.find_first_not_of(space);
  // Text of white space alone, or none, gives an empty string, which callers take as no answer.
  if (first == std::string_view::npos) return {};
  auto last = text.find_last_not_of(space);
  // For "  {}\n" first is 2 and last is 3, so two characters are kept.
  return std::string(text.substr(first, last - first + 1));
}

}  // namespace app_lib::commands::macos::script_controller

namespace app_lib::commands::macos {

using script_controller::kTarget;
using script_controller::run;
using script_controller::Wait;

// Passes the script, and the input if there is one, as separate arguments. A result with output is
// returned whatever the script printed; the mapping below is for runs that gave none.
std::expected<runtime::ProcessOutput, Error> ScriptController::execute(const Wait& wait) const {
  std::vector<std::string> args = {"-l", "JavaScript", "-e", script};
  // Must stay last: osascript hands what follows the script to it as its arguments.
  if (input) args.push_back(*input);
  auto output = run("osascript", args, wait);
  if (output) return std::move(*output);
  switch (output.error().kind) {
    case runtime::ProcessError::Kind::start_failed:
      // Kept at debug because run has already warned about this program.
      runtime::log::logger(kTarget)->debug("failed to start `osascript`: {}",
                                           output.error().message);
      return std::unexpected(Error::NoData);
    // Both mean that the child overstepped a limit; they share a log line and differ in the Error
    // returned.
    case runtime::ProcessError::Kind::timed_out:
    case runtime::ProcessError::Kind::too_much_output:
      runtime::log::logger(kTarget)->error("{}", output.error().message);
      return std::unexpected(output.error().kind == runtime::ProcessError::Kind::timed_out
                                 ? Error::TimedOut
                                 : Error::OutputTooLarge);
    case runtime::ProcessError::Kind::wait_failed:
      runtime::log::logger(kTarget)->error("{}", output.error().message);
      return std::unexpected(Error::NoData);
    case runtime::ProcessError::Kind::aborted:
      // A stop is asked for by the caller, so it is not logged.
      break;
  }
  return std::unexpected(Error::Aborted);
}

// Without arguments the request is {"param_type":"currentTrack"}; an absent id or query leaves its
// key out rather than writing null.
std::string ScriptController::generate_json(std::optional<std::int32_t> id,
                                            std::optional<std::string> query) {
  runtime::Json request = runtime::Json::object();
  // Written as a JSON string, so 7 becomes "7".
  if (id) request["id"] = std::to_string(*id);
  request["param_type"] = "currentTrack";
  if (query) request["query"] = *query;
  return runtime::to_text(request);
}

}  // namespace app_lib::commands::macos
