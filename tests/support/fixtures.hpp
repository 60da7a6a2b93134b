#pragma once

#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "shell/app.hpp"

namespace test {

// A fresh folder, removed with everything in it.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Sets an environment variable (or unsets it, for nullopt) until destroyed.
class ScopedEnv {
 public:
  ScopedEnv(std::string name, std::optional<std::string> value);
  ~ScopedEnv();

 private:
  std::string name_;
  std::optional<std::string> old_;
};

struct PageEvent {
  std::string name;
  std::string payload;
  std::string label;                // the target, empty for every window
  std::vector<std::string> labels;  // the windows that listen
};

// Windows by label and the events that reached the pages.
class FakeWindows final : public app_lib::shell::Windows, public app_lib::shell::PageSink {
 public:
  std::set<std::string> open;
  std::vector<std::string> shown, focused;

  bool exists(std::string_view label) const override;
  std::expected<void, std::string> show(std::string_view label) override;
  std::expected<void, std::string> focus(std::string_view label) override;
  // Records every event sent, whichever windows listen.
  void deliver(std::string_view name, const std::string& payload, std::string_view target,
               const std::vector<std::string>& labels) override;

  std::vector<PageEvent> events() const;
  std::vector<PageEvent> events(const std::string& name) const;

 private:
  mutable std::mutex mutex_;
  std::vector<PageEvent> events_;
};

// An application whose XDG folders live in a temporary folder.
struct FakeApp {
  TempDir home;
  ScopedEnv data_home{"XDG_DATA_HOME", (home.path() / "data").string()};
  ScopedEnv config_home{"XDG_CONFIG_HOME", (home.path() / "config").string()};
  FakeWindows windows;
  app_lib::shell::App app;

  FakeApp();
  std::filesystem::path data_dir() const { return *app.app_data_dir(); }
};

// Writes a file, creating its folder.
void write_file(const std::filesystem::path& path, const std::string& content);
std::string read_file(const std::filesystem::path& path);

// `depth` JSON arrays one inside the other around `inner`, as text: a value that deep
// cannot be built as a value without exhausting the stack.
std::string nested_arrays(std::size_t depth, std::string_view inner = "1");

// Polls `done` until it holds or `seconds` pass.
bool eventually(const std::function<bool()>& done, double seconds = 5.0);

}  // namespace test
