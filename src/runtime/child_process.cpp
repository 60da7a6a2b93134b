#include "runtime/child_process.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>

#include "runtime/os_error.hpp"
#include "runtime/utf8.hpp"

extern char** environ;

namespace app_lib::runtime {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// After the kill at the deadline, how long the caller waits for the reaper's word.
constexpr Clock::duration kKillGrace = std::chrono::seconds(1);
// How long the program's end waits for the children it killed to be reaped.
constexpr Clock::duration kEndGrace = std::chrono::seconds(1);

struct Pipe {
  int read = -1, write = -1;
  ~Pipe() {
    if (read >= 0) ::close(read);
    if (write >= 0) ::close(write);
  }
  // pipe2 is Linux only; the spawn's dup2 clears close-on-exec on the child's copies.
  bool open() {
    int fds[2];
    if (::pipe(fds) != 0) return false;
    read = fds[0];
    write = fds[1];
    return ::fcntl(read, F_SETFD, FD_CLOEXEC) == 0 && ::fcntl(write, F_SETFD, FD_CLOEXEC) == 0;
  }
  int release_read() { return std::exchange(read, -1); }
  void close_write() { ::close(std::exchange(write, -1)); }
};

enum class Killed { no, at_deadline, for_output, at_exit };

// A wait status, or the errno of a wait that failed.
using Ended = std::expected<int, int>;

struct Child;

// Every child that is still held (read, or reaped, by a caller or a reaper),
// so that the program's end can kill them. Never destroyed: reapers may still
// run while the process runs its exit handlers.
struct Held {
  // Taken around a spawn and its registration, and by the end: no child
  // starts unseen by it.
  std::mutex spawning;
  std::mutex mutex;
  std::map<const Child*, std::weak_ptr<Child>> children;
  bool ending = false;
};

Held& held() {
  static auto* const h = new Held;
  return *h;
}

// Everything the reaper needs after the caller may have stopped waiting. A
// kill and the reaping happen under `mutex`, the child's end is looked at
// before it is reaped: a pid being killed is still the child's.
struct Child {
  pid_t pid;
  int out_fd, err_fd;  // -1 when the output is not kept
  Clock::time_point deadline;
  bool kill_at_deadline;
  std::mutex mutex;
  std::condition_variable_any done_cv;
  bool done = false;
  bool reaped = false;
  bool group_killed = false;
  Killed killed = Killed::no;
  int wait_error = 0;
  ProcessOutput output;
  std::string stdout_bytes;

  Child(pid_t pid, int out_fd, int err_fd, Clock::time_point deadline, bool kill_at_deadline)
      : pid(pid),
        out_fd(out_fd),
        err_fd(err_fd),
        deadline(deadline),
        kill_at_deadline(kill_at_deadline) {}
  ~Child() {
    close_pipes();
    std::lock_guard lock(held().mutex);
    held().children.erase(this);
  }

  void close_pipes() {
    if (out_fd >= 0) ::close(std::exchange(out_fd, -1));
    if (err_fd >= 0) ::close(std::exchange(err_fd, -1));
  }

  // Kills what is left of the group; the child counts as killed only when it
  // still ran: one that ended just before has ended by itself.
  void kill_group(Killed why) {
    std::lock_guard lock(mutex);
    if (reaped || group_killed) return;
    const bool ran = !look(false).value_or(false);
    ::kill(-pid, SIGKILL);
    group_killed = true;
    if (ran || why == Killed::for_output) killed = why;
  }

  // Whether the child has ended, leaving it unreaped; the errno of a failed wait.
  std::expected<bool, int> look(bool block) const {
    siginfo_t info{};
    const int flags = WEXITED | WNOWAIT | (block ? 0 : WNOHANG);
    if (::waitid(P_PID, static_cast<id_t>(pid), &info, flags) == 0) return info.si_pid == pid;
    if (errno == EINTR) return false;
    return std::unexpected(errno);
  }

  // The wait status once the child has ended, none while it runs. It is reaped
  // here only, under the lock a kill takes.
  std::expected<std::optional<int>, int> ask(bool block) {
    auto ended = look(block);
    if (!ended) return std::unexpected(ended.error());
    if (!*ended) return std::nullopt;
    std::lock_guard lock(mutex);
    int status = 0;
    pid_t reaped_pid = 0;
    do {
      reaped_pid = ::waitpid(pid, &status, WNOHANG);
    } while (reaped_pid < 0 && errno == EINTR);
    if (reaped_pid != pid) return std::unexpected(reaped_pid < 0 ? errno : ECHILD);
    reaped = true;
    return status;
  }

  // Reads both pipes until both are closed; at the deadline or past the cap
  // the group is killed and what is still unread is dropped. False when
  // `stop_fd` became readable first: the caller stopped waiting.
  bool read_pipes(int stop_fd = -1) {
    pollfd fds[3] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}, {stop_fd, POLLIN, 0}};
    std::string* sinks[2] = {&stdout_bytes, &output.stderr_bytes};
    char buffer[65536];
    int open_count = (out_fd >= 0 ? 1 : 0) + (err_fd >= 0 ? 1 : 0);
    while (open_count > 0) {
      auto left = std::chrono::ceil<milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) {
        kill_group(Killed::at_deadline);
        return true;
      }
      int ready = ::poll(fds, 3, static_cast<int>(std::min<long long>(left, 60'000)));
      if (ready < 0) {
        if (errno == EINTR) continue;
        return true;
      }
      if (ready == 0) continue;
      if (fds[2].fd >= 0 && fds[2].revents != 0) return false;
      for (int i = 0; i < 2; ++i) {
        if (fds[i].fd < 0 || fds[i].revents == 0) continue;
        ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
        if (n > 0) {
          if (sinks[i]->size() + static_cast<size_t>(n) > kChildOutputCap) {
            kill_group(Killed::for_output);
            return true;
          }
          sinks[i]->append(buffer, static_cast<size_t>(n));
        } else if (n == 0 || errno != EINTR) {
          // Closed for good: the reaper that may take over reads only what is still open.
          ::close(i == 0 ? std::exchange(out_fd, -1) : std::exchange(err_fd, -1));
          fds[i].fd = -1;
          --open_count;
        }
      }
    }
    return true;
  }

  // The child's end once it has come; its group is killed at the deadline when
  // it must be, if the child still runs then. POSIX has no timed wait for a
  // child, so until then this looks now and then, ever less often. On the
  // caller's thread (`stop_fd`, `give_up`) it never blocks, and gives none
  // once its stop came or `give_up` passed.
  std::optional<Ended> reap(int stop_fd = -1,
                            Clock::time_point give_up = Clock::time_point::max()) {
    const bool own_thread = stop_fd < 0 && give_up == Clock::time_point::max();
    Clock::duration pause = std::chrono::microseconds(500);
    for (;;) {
      const auto now = Clock::now();
      const bool past = now >= deadline;
      // Asked before any kill: a child that ended just before the deadline is not killed.
      auto asked = ask(false);
      if (asked && !*asked) {
        if (past && kill_at_deadline) kill_group(Killed::at_deadline);
        if (own_thread && (past || !kill_at_deadline)) asked = ask(true);
      }
      if (!asked) return std::unexpected(asked.error());
      if (*asked) return **asked;
      if (now >= give_up) return std::nullopt;
      // Up to the deadline, never past it; once killed, until the child is gone.
      const auto wait = past ? pause : std::min<Clock::duration>(pause, deadline - now);
      if (stop_fd >= 0) {
        // poll takes whole milliseconds; the stop ends the pause at once.
        pollfd stop_poll{stop_fd, POLLIN, 0};
        const auto ms = std::max<long long>(1, std::chrono::ceil<milliseconds>(wait).count());
        if (::poll(&stop_poll, 1, static_cast<int>(ms)) > 0) return std::nullopt;
      } else {
        std::this_thread::sleep_for(wait);
      }
      pause = std::min<Clock::duration>(pause * 2, milliseconds(50));
    }
  }

  void complete(const Ended& ended) {
    std::lock_guard lock(mutex);
    if (!ended) wait_error = ended.error();
    const int status = ended.value_or(0);
    if (ended && WIFEXITED(status)) output.exit_code = WEXITSTATUS(status);
    if (ended && WIFSIGNALED(status)) output.signal = WTERMSIG(status);
    output.stdout_text = utf8_lossy(stdout_bytes);
    done = true;
    done_cv.notify_all();
  }

  // The reaper's whole work: what is left to read, then the reaping.
  void finish() {
    read_pipes();
    // Whatever still holds the pipes (a descendant outside the group) now
    // gets an error instead of a reader.
    close_pipes();
    complete(*reap());
  }
};

// Lets a poll of the caller's see its stop: a byte arrives on `read` once the
// stop is requested (at once, when it already was).
class StopWake {
 public:
  explicit StopWake(std::stop_token stop) {
    if (!stop.stop_possible() || !pipe_.open()) return;
    callback_.emplace(std::move(stop), Signal{pipe_.write});
  }
  int fd() const { return callback_ ? pipe_.read : -1; }

 private:
  struct Signal {
    int fd;
    void operator()() const {
      char byte = 1;
      (void)!::write(fd, &byte, 1);
    }
  };
  Pipe pipe_;
  std::optional<std::stop_callback<Signal>> callback_;  // destroyed before the pipe
};

// Hands `child` to a reaper thread of its own, which finishes its reading and
// reaps it; without a thread to spare, that happens here.
void hand_over(const std::shared_ptr<Child>& child) {
  try {
    std::thread([child] { child->finish(); }).detach();
  } catch (const std::system_error&) {
    child->finish();
  }
}

long long in_ms(Clock::duration d) {
  return std::chrono::duration_cast<milliseconds>(d).count();
}

ProcessError failure(ProcessError::Kind kind, std::string message, int code = 0) {
  return ProcessError{kind, std::move(message), code};
}

// `attended`: the output is read and the child is killed at the deadline;
// otherwise neither, and the caller only stops waiting.
std::expected<ProcessOutput, ProcessError> run(std::string_view program,
                                               std::span<const std::string> args,
                                               std::stop_token stop, Clock::duration time_limit,
                                               bool attended) {
  using Kind = ProcessError::Kind;
  auto start_failed = [](int code) {
    return std::unexpected(failure(Kind::start_failed, os_error(code), code));
  };
  // Without pipe2 the close-on-exec flag comes a moment after the pipe; holding this
  // lock until the spawn returns keeps a concurrent spawn from inheriting our ends.
  std::unique_lock spawn_lock(held().spawning);
  if (held().ending) {
    return std::unexpected(failure(
        Kind::aborted, fmt::format("`{}` was not started: the program is ending", program)));
  }
  // Before the spawn, so that no other child inherits its pipe either.
  std::optional<StopWake> wake;
  if (attended) wake.emplace(stop);
  Pipe out, err;
  if (attended && (!out.open() || !err.open())) return start_failed(errno);

  std::string name(program);
  std::vector<char*> argv;
  argv.push_back(name.data());
  std::vector<std::string> copies(args.begin(), args.end());
  for (auto& a : copies) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  if (attended) {
    posix_spawn_file_actions_adddup2(&actions, out.write, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err.write, STDERR_FILENO);
  } else {
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  }
  // The child starts with default signal handling and an empty mask, whatever the GUI set up.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  // A group of its own, so that a kill reaches what the child started.
  if (attended) {
    posix_spawnattr_setpgroup(&attr, 0);
    flags |= POSIX_SPAWN_SETPGROUP;
  }
  posix_spawnattr_setflags(&attr, flags);
  pid_t pid = -1;
  int rc = ::posix_spawnp(&pid, name.c_str(), &actions, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) return start_failed(rc);

  int out_fd = -1, err_fd = -1;
  if (attended) {
    out.close_write();
    err.close_write();
    out_fd = out.release_read();
    err_fd = err.release_read();
  }
  auto child = std::make_shared<Child>(pid, out_fd, err_fd, Clock::now() + time_limit, attended);
  // An unattended child is left to end by itself, the program's end too.
  if (attended) {
    std::lock_guard lock(held().mutex);
    held().children.emplace(child.get(), child);
  }
  spawn_lock.unlock();

  if (attended) {
    // Read and reaped on the caller's thread: a reaper is started only for a
    // child the caller stops waiting for, so a polling cycle starts no thread.
    std::optional<Ended> status;
    if (child->read_pipes(wake->fd())) {
      child->close_pipes();
      status = child->reap(wake->fd(), child->deadline + kKillGrace);
    }
    if (!status) {
      hand_over(child);
      if (stop.stop_requested()) {
        return std::unexpected(failure(Kind::aborted, fmt::format("`{}` was aborted", program)));
      }
    } else {
      child->complete(*status);
    }
  } else {
    hand_over(child);
    std::unique_lock lock(child->mutex);
    if (!child->done_cv.wait_until(lock, stop, child->deadline, [&] { return child->done; })) {
      return std::unexpected(
          failure(Kind::timed_out, fmt::format("`{}` did not end within {} ms and is left to end "
                                               "by itself",
                                               program, in_ms(time_limit))));
    }
  }
  std::unique_lock lock(child->mutex);
  if (child->wait_error != 0) {
    return std::unexpected(
        failure(Kind::wait_failed,
                fmt::format("`{}` cannot be waited for: {}", program, os_error(child->wait_error)),
                child->wait_error));
  }
  if (child->killed == Killed::at_exit) {
    return std::unexpected(
        failure(Kind::aborted, fmt::format("`{}` was ended with the program", program)));
  }
  if (!child->done || child->killed == Killed::at_deadline) {
    return std::unexpected(failure(
        Kind::timed_out,
        fmt::format("`{}` did not end within {} ms and was killed", program, in_ms(time_limit))));
  }
  if (child->killed == Killed::for_output) {
    return std::unexpected(
        failure(Kind::too_much_output,
                fmt::format("`{}` wrote more than {} MiB on one stream and was killed", program,
                            kChildOutputCap / (1024 * 1024))));
  }
  return std::move(child->output);
}

}  // namespace

void end_all_children() {
  std::vector<std::shared_ptr<Child>> children;
  {
    std::lock_guard spawn_lock(held().spawning);
    std::lock_guard lock(held().mutex);
    held().ending = true;
    for (const auto& [key, weak] : held().children) {
      if (auto child = weak.lock()) children.push_back(std::move(child));
    }
  }
  for (const auto& child : children) child->kill_group(Killed::at_exit);
  // Their callers and reapers reap them within a pause; a zombie would
  // otherwise outlive a restart, which keeps the process.
  const auto give_up = Clock::now() + kEndGrace;
  for (const auto& child : children) {
    while (Clock::now() < give_up) {
      {
        std::lock_guard lock(child->mutex);
        if (child->reaped) break;
      }
      std::this_thread::sleep_for(milliseconds(5));
    }
  }
}

std::expected<ProcessOutput, ProcessError> run_process(std::string_view program,
                                                       std::span<const std::string> args,
                                                       std::stop_token stop,
                                                       Clock::duration time_limit) {
  return run(program, args, std::move(stop), time_limit, true);
}

std::expected<ProcessOutput, ProcessError> run_unattended(std::string_view program,
                                                          std::span<const std::string> args,
                                                          Clock::duration time_limit) {
  return run(program, args, {}, time_limit, false);
}

}  // namespace app_lib::runtime
