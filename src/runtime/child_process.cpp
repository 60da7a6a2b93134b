#include "runtime/child_process.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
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
  void close_write() {
    ::close(write);
    write = -1;
  }
};

// Everything the reader needs after the caller may have stopped waiting.
struct Child {
  pid_t pid;
  int out_fd, err_fd;
  std::mutex mutex;
  std::condition_variable_any done_cv;
  bool done = false;
  ProcessOutput output;
  std::string stdout_bytes;
  std::optional<std::chrono::steady_clock::time_point> deadline;
  bool killed = false;

  ~Child() {
    ::close(out_fd);
    ::close(err_fd);
  }

  // How long poll may wait: until the deadline, or after the kill a short
  // while for a descendant outside the group that still holds a pipe.
  int poll_timeout(std::chrono::steady_clock::time_point now) const {
    using std::chrono::milliseconds;
    if (!deadline) return -1;
    auto until = killed ? *deadline + std::chrono::seconds(1) : *deadline;
    auto left = std::chrono::duration_cast<milliseconds>(until - now).count() + 1;
    return static_cast<int>(std::clamp<long long>(left, 0, 60'000));
  }

  // Reads both pipes until both are closed, then reaps the child.
  void finish() {
    pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
    std::string* sinks[2] = {&stdout_bytes, &output.stderr_bytes};
    char buffer[65536];
    int open_count = 2;
    while (open_count > 0) {
      auto now = std::chrono::steady_clock::now();
      if (deadline && now >= *deadline) {
        if (!killed) {
          ::kill(-pid, SIGKILL);
          killed = true;
        } else if (now >= *deadline + std::chrono::seconds(1)) {
          break;
        }
      }
      int ready = ::poll(fds, 2, poll_timeout(now));
      if (ready < 0) {
        if (errno == EINTR) continue;
        break;
      }
      if (ready == 0) continue;
      for (int i = 0; i < 2; ++i) {
        if (fds[i].fd < 0 || fds[i].revents == 0) continue;
        ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
        if (n > 0) {
          sinks[i]->append(buffer, static_cast<size_t>(n));
        } else if (n == 0 || errno != EINTR) {
          fds[i].fd = -1;
          --open_count;
        }
      }
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    std::lock_guard lock(mutex);
    if (WIFEXITED(status)) output.exit_code = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) output.signal = WTERMSIG(status);
    output.stdout_text = utf8_lossy(stdout_bytes);
    done = true;
    done_cv.notify_all();
  }
};

}  // namespace

std::expected<ProcessOutput, ProcessError> run_process(
    std::string_view program, std::span<const std::string> args, std::stop_token stop,
    std::optional<std::chrono::steady_clock::duration> time_limit) {
  auto start_failed = [](int code) {
    return std::unexpected(ProcessError{ProcessError::Kind::start_failed, os_error(code)});
  };
  // Without pipe2 the close-on-exec flag comes a moment after the pipe; holding this
  // lock until the spawn returns keeps a concurrent spawn from inheriting our ends.
  static std::mutex spawning;
  std::unique_lock spawn_lock(spawning);
  Pipe out, err;
  if (!out.open() || !err.open()) return start_failed(errno);

  std::string name(program);
  std::vector<char*> argv;
  argv.push_back(name.data());
  std::vector<std::string> copies(args.begin(), args.end());
  for (auto& a : copies) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out.write, STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err.write, STDERR_FILENO);
  // The child starts with default signal handling and an empty mask, whatever the GUI set up.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  // A group of its own, so that the kill at the time limit reaches what the child started.
  if (time_limit) {
    posix_spawnattr_setpgroup(&attr, 0);
    flags |= POSIX_SPAWN_SETPGROUP;
  }
  posix_spawnattr_setflags(&attr, flags);
  pid_t pid = -1;
  int rc = ::posix_spawnp(&pid, name.c_str(), &actions, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  spawn_lock.unlock();
  if (rc != 0) return start_failed(rc);

  out.close_write();
  err.close_write();
  auto child = std::make_shared<Child>(pid, out.read, err.read);
  out.read = err.read = -1;
  if (time_limit) child->deadline = std::chrono::steady_clock::now() + *time_limit;

  try {
    std::thread([child] { child->finish(); }).detach();
  } catch (const std::system_error&) {
    child->finish();  // no thread to spare: read and reap here, without abort
  }

  std::unique_lock lock(child->mutex);
  if (!child->done_cv.wait(lock, stop, [&] { return child->done; })) {
    return std::unexpected(
        ProcessError{ProcessError::Kind::aborted, fmt::format("`{}` was aborted", program)});
  }
  if (child->killed) {
    return std::unexpected(ProcessError{
        ProcessError::Kind::timed_out,
        fmt::format("`{}` did not end within {} ms and was killed", program,
                    std::chrono::duration_cast<std::chrono::milliseconds>(*time_limit).count())});
  }
  return std::move(child->output);
}

}  // namespace app_lib::runtime
