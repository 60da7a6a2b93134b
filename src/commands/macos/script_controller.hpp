#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>

#include "commands/macos/error.hpp"
#include "runtime/child_process.hpp"
#include "runtime/sleep.hpp"

namespace app_lib::commands::macos::script_controller {

// No script may hang a command or a task: past this its process group is killed.
inline constexpr runtime::Duration kScriptTimeLimit = runtime::kChildTimeLimit;

// How a caller waits for a script: until it is stopped, and no longer than
// `time_limit` (the child is then killed).
struct Wait {
  std::stop_token stop;
  runtime::Duration time_limit = kScriptTimeLimit;
};

// A script program by name through PATH, waiting as `wait` says.
std::expected<runtime::ProcessOutput, runtime::ProcessError> run(std::string_view program,
                                                                 std::span<const std::string> args,
                                                                 const Wait& wait = {});

// `swift -e <script>`.
std::expected<runtime::ProcessOutput, runtime::ProcessError> run_swift(std::string_view script,
                                                                       const Wait& wait = {});

// Standard output with white space at both ends removed.
std::string trimmed_stdout(const runtime::ProcessOutput& output);

}  // namespace app_lib::commands::macos::script_controller

namespace app_lib::commands::macos {

// A JavaScript for Automation script and the one argument it may be given.
struct ScriptController {
  std::string script;
  std::optional<std::string> input;

  // Runs `osascript -l JavaScript -e <script> [<input>]`. A start failure is
  // `NoData`; exit status and standard error are returned but not judged.
  std::expected<runtime::ProcessOutput, Error> execute(
      const script_controller::Wait& wait = {}) const;

  // The player scripts' request: {"id":..,"param_type":"currentTrack","query":..}, compact.
  static std::string generate_json(std::optional<std::int32_t> id = std::nullopt,
                                   std::optional<std::string> query = std::nullopt);
};

}  // namespace app_lib::commands::macos
