/*
 * Runs child programs for the integration tests and gives them an X display and a session bus of
 * their own. Desktop starts Xvfb, then dbus-daemon, and learns the address of each from a line
 * written to one shared pipe. Its environment() passes both addresses on to the programs under
 * test, which Process starts with their output in a log. Tests then follow a program by polling
 * its exit status or its log.
 */
#include "desktop.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>
#include <thread>

#include "support/fixtures.hpp"

extern char** environ;

namespace test {
namespace {

// The pointers lead into the given strings, which must outlive the result and stay unchanged. The
// closing null marks the end of the list for the spawn call.
std::vector<char*> c_strings(std::vector<std::string>& strings) {
  std::vector<char*> out;
  for (auto& s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

// Takes both lists by value because the C interface wants writable strings. A negative out_fd
// leaves the child with this process's output and error streams.
pid_t spawn(std::vector<std::string> argv, std::vector<std::string> env, int out_fd) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  if (out_fd >= 0) {
    // The duplicates do not inherit close-on-exec, so a log opened with that flag reaches the
    // child only as its output and error.
    posix_spawn_file_actions_adddup2(&actions, out_fd, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out_fd, STDERR_FILENO);
  }
  auto args = c_strings(argv);
  auto envp = c_strings(env);
  pid_t pid = -1;
  // The error is the return value, not errno, and the program is looked up in PATH.
  int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) throw std::runtime_error("cannot start " + argv[0] + ": " + std::strerror(rc));
  return pid;
}

std::vector<std::string> own_environment() {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
  return env;
}

// Reads one line that a child writes to the pipe.
std::string read_line(int fd, std::chrono::seconds timeout) {
  std::string line;
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (line.empty() || line.back() != '\n') {
    pollfd p{fd, POLLIN, 0};
    // Each poll gets only the time left, so slow output cannot stretch the total beyond the
    // timeout.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
    char c;
    // Reading single bytes leaves whatever follows the newline in the pipe for the next call.
    if (::read(fd, &c, 1) != 1) break;
    line += c;
  }
  if (!line.empty() && line.back() == '\n') line.pop_back();
  return line;
}

void stop(pid_t pid) {
  // A pid of 0 or -1 would make kill signal a whole process group or every process it may reach.
  if (pid <= 0) return;
  ::kill(pid, SIGTERM);
  ::waitpid(pid, nullptr, 0);
}

}  // namespace

Process::Process(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                 const std::filesystem::path& log) {
  int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  pid_ = spawn(argv, env, fd);
  ::close(fd);
}

Process::~Process() {
  // Once reaped, the pid may belong to another process and must not be signalled.
  if (!reaped_) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
}

std::optional<int> Process::wait(std::chrono::milliseconds timeout) {
  if (!reaped_) {
    // waitpid returns 0 while the child runs and its pid once it has ended. That success comes
    // only once, so the status is kept and later calls answer from it.
    bool ended = eventually([&] { return ::waitpid(pid_, &status_, WNOHANG) == pid_; },
                            std::chrono::duration<double>(timeout).count());
    if (!ended) return std::nullopt;
    reaped_ = true;
  }
  return WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
}

void Process::terminate() {
  ::kill(pid_, SIGTERM);
}

Desktop::Desktop(int width, int height) {
  int pipe_fds[2];
  // Close-on-exec keeps the pipe's own ends out of the children; each child gets just the
  // duplicate made for it.
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  // Xvfb picks a free display and writes its number to the descriptor.
  int display_fd = ::dup(pipe_fds[1]);  // without CLOEXEC, so Xvfb keeps it
  xvfb_ = spawn({"Xvfb", "-displayfd", std::to_string(display_fd), "-screen", "0",
                 std::to_string(width) + "x" + std::to_string(height) + "x24", "-nolisten", "tcp"},
                own_environment(), -1);
  ::close(display_fd);
  // Xvfb writes the number when it is ready for connections, so this also waits for the server. A
  // line of "99" becomes display ":99".
  std::string number = read_line(pipe_fds[0], std::chrono::seconds(20));
  if (number.empty()) throw std::runtime_error("Xvfb did not start");
  display_ = ":" + number;

  int bus_fd = ::dup(pipe_fds[1]);
  // With --nofork the daemon keeps the spawned pid, which the destructor needs to stop it.
  bus_daemon_ = spawn({"dbus-daemon", "--session", "--nofork", "--nosyslog",
                       "--print-address=" + std::to_string(bus_fd)},
                      own_environment(), -1);
  ::close(bus_fd);
  bus_ = read_line(pipe_fds[0], std::chrono::seconds(20));
  ::close(pipe_fds[0]);
  ::close(pipe_fds[1]);
  if (bus_.empty()) throw std::runtime_error("dbus-daemon did not start");
}

Desktop::~Desktop() {
  stop(bus_daemon_);
  stop(xvfb_);
}

std::vector<std::string> with_variable(std::vector<std::string> env, const std::string& entry) {
  // The name keeps its '=', so "HOME=/x" replaces HOME but not HOMEPAGE. The entry must contain
  // one: without it the prefix is empty and matches every variable.
  const std::string name = entry.substr(0, entry.find('=') + 1);
  std::erase_if(env, [&](const std::string& e) { return e.starts_with(name); });
  env.push_back(entry);
  return env;
}

std::vector<std::string> Desktop::environment(const std::vector<std::string>& extra) const {
  std::vector<std::string> env = own_environment();
  // With WAYLAND_DISPLAY left in, a toolkit could pick the user's Wayland session over this X
  // server.
  std::erase_if(env, [](const std::string& e) { return e.starts_with("WAYLAND_DISPLAY="); });
  env = with_variable(std::move(env), "DISPLAY=" + display_);
  env = with_variable(std::move(env), "DBUS_SESSION_BUS_ADDRESS=" + bus_);
  // Applied last, so a caller's entry overrides the values above, and the later of two entries for
  // one name wins.
  for (const auto& entry : extra) env = with_variable(std::move(env), entry);
  return env;
}

bool wait_for_text(const std::filesystem::path& file, const std::string& text,
                   std::chrono::milliseconds timeout) {
  // Reads the whole file anew at each try, so text written before the call counts too.
  return eventually([&] { return read_file(file).find(text) != std::string::npos; },
                    std::chrono::duration<double>(timeout).count());
}

}  // namespace test
