#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>

#include <spdlog/common.h>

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

// A script program by name through PATH, waiting as `wait` says. That the program
// cannot be started is said once at warn, and again only when the reason changes
// (or after it could be started again).
std::expected<runtime::ProcessOutput, runtime::ProcessError> run(std::string_view program,
                                                                 std::span<const std::string> args,
                                                                 const Wait& wait = {});

// The level of a caller's own line about a failed run: a program that cannot be
// started fails every cycle, and `run` has already said so once.
spdlog::level::level_enum level_for(const runtime::ProcessError& error,
                                    spdlog::level::level_enum otherwise);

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
