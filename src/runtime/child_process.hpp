#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>

namespace app_lib::runtime {

// No child may hang a command or a task: past this it is given up.
inline constexpr std::chrono::steady_clock::duration kChildTimeLimit = std::chrono::seconds(10);
// Far beyond any script's answer; a child writing more on one stream has gone wrong.
inline constexpr std::size_t kChildOutputCap = 4 * 1024 * 1024;

struct ProcessOutput {
  std::optional<int> exit_code;  // none when a signal ended the child
  int signal = 0;
  std::string stdout_text;  // UTF-8, invalid sequences replaced
  std::string stderr_bytes;
};

struct ProcessError {
  // wait_failed: the child's end cannot be learnt (someone else reaped it).
  enum class Kind { start_failed, aborted, timed_out, too_much_output, wait_failed };
  Kind kind;
  std::string message;  // for start_failed, the operating system's error text alone
  int os_error = 0;     // for start_failed and wait_failed, the errno
};

// Runs `program` (looked up through PATH at call time) with `args`, inheriting
// the environment and working directory, with standard input from /dev/null.
// Both output pipes are read together, each up to kChildOutputCap bytes.
// The child gets its own process group, which is killed once `time_limit` has
// passed, whatever the child does with its pipes (also after an abort), or as
// soon as one stream passes the cap; the caller then gets `timed_out` (when
// the child itself still ran at the limit) or `too_much_output`. The caller's
// thread reads and reaps the child; on stop it returns `aborted` at once, and
// a reaper thread of the child's own finishes the reading, kills the group at
// the limit if it must, and reaps it.
std::expected<ProcessOutput, ProcessError> run_process(
    std::string_view program, std::span<const std::string> args, std::stop_token stop = {},
    std::chrono::steady_clock::duration time_limit = kChildTimeLimit);

// For the program's end (quit, restart): every child of run_process still held,
// by its caller or by a reaper after an abort, is killed with its group as at
// the limit, and reaped if that comes within a second; its caller gets `aborted`.
// None is started after. Unattended children are left to end by themselves.
void end_all_children();

// Runs `program` as run_process does, but keeps none of its output: its
// standard output and error go to /dev/null, so that nothing it starts holds a
// pipe of ours. Waits for its end at most `time_limit`; a child still running
// then (`timed_out`) is not killed but left to end by itself, and reaped when
// it does: a desktop opener may be running the browser it started.
std::expected<ProcessOutput, ProcessError> run_unattended(
    std::string_view program, std::span<const std::string> args,
    std::chrono::steady_clock::duration time_limit = kChildTimeLimit);

}  // namespace app_lib::runtime
