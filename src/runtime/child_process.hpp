#pragma once

#include <chrono>
#include <expected>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>

namespace app_lib::runtime {

struct ProcessOutput {
  std::optional<int> exit_code;  // none when a signal ended the child
  int signal = 0;
  std::string stdout_text;  // UTF-8, invalid sequences replaced
  std::string stderr_bytes;
};

struct ProcessError {
  enum class Kind { start_failed, aborted, timed_out };
  Kind kind;
  std::string message;  // for start_failed, the operating system's error text alone
};

// Runs `program` (looked up through PATH at call time) with `args`, inheriting
// the environment and working directory, with standard input from /dev/null.
// Both output pipes are read together. On stop the caller returns `aborted` at
// once; the child runs to its end and is then reaped in the background.
// With a `time_limit`, the child gets its own process group, which is killed
// once the limit has passed (also after an abort); the caller then gets
// `timed_out`, and the killed child is reaped as usual.
std::expected<ProcessOutput, ProcessError> run_process(
    std::string_view program, std::span<const std::string> args, std::stop_token stop = {},
    std::optional<std::chrono::steady_clock::duration> time_limit = std::nullopt);

}  // namespace app_lib::runtime
