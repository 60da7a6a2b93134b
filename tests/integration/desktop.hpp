#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

namespace test {

// A child process with its own environment; standard output and error go to `log`.
class Process {
 public:
  Process(const std::vector<std::string>& argv, const std::vector<std::string>& env,
          const std::filesystem::path& log);
  ~Process();  // kills it if still running
  Process(const Process&) = delete;

  pid_t pid() const { return pid_; }
  // The exit status once it ended within `timeout`; -1 when killed by a signal.
  std::optional<int> wait(std::chrono::milliseconds timeout);
  void terminate();

 private:
  pid_t pid_ = -1;
  bool reaped_ = false;
  int status_ = 0;
};

// A virtual X server and a private session bus.
class Desktop {
 public:
  Desktop(int width = 1280, int height = 1024);
  ~Desktop();

  const std::string& display() const { return display_; }
  // This process's environment with DISPLAY and the bus address set, then `extra`
  // (each in place of the variable's earlier value).
  std::vector<std::string> environment(const std::vector<std::string>& extra = {}) const;

 private:
  pid_t start(const std::vector<std::string>& argv, int output_fd);
  std::string display_;
  std::string bus_;
  pid_t xvfb_ = -1;
  pid_t bus_daemon_ = -1;
};

// `env` with `entry` (NAME=value) in place of any earlier value of NAME.
std::vector<std::string> with_variable(std::vector<std::string> env, const std::string& entry);

// Waits until `text` appears in the file or the timeout passes.
bool wait_for_text(const std::filesystem::path& file, const std::string& text,
                   std::chrono::milliseconds timeout);

}  // namespace test
