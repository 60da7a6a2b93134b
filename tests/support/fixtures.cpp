/*
 * Gives tests temporary folders, scoped environment variables, windows that record what is done to
 * them, and small file and polling helpers. FakeApp ties these together through its member order:
 * the XDG variables already point into the temporary folder when the application is built, and
 * they are restored before that folder is removed. Events go from the application to FakeWindows,
 * which keeps them under a mutex, so a test can read them while another thread delivers.
 */
#include "support/fixtures.hpp"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "config/builtin.hpp"

namespace test {

TempDir::TempDir() {
  // mkdtemp overwrites the six X's in place, so the pattern has to be a writable string.
  std::string pattern = (std::filesystem::temp_directory_path() / "quavely-test-XXXXXX").string();
  path_ = ::mkdtemp(pattern.data());
}

TempDir::~TempDir() {
  // With an error_code a failed removal is reported instead of thrown; an exception leaving a
  // destructor would end the program.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

ScopedEnv::ScopedEnv(std::string name, std::optional<std::string> value) : name_(std::move(name)) {
  // The old value is copied before the change, because setenv may invalidate the pointer getenv
  // returned. A variable that was not set leaves old_ empty, and the destructor then unsets it
  // again.
  if (const char* old = std::getenv(name_.c_str())) old_ = old;
  if (value) {
    ::setenv(name_.c_str(), value->c_str(), 1);
  } else {
    ::unsetenv(name_.c_str());
  }
}

ScopedEnv::~ScopedEnv() {
  if (old_) {
    ::setenv(name_.c_str(), old_->c_str(), 1);
  } else {
    ::unsetenv(name_.c_str());
  }
}

bool FakeWindows::exists(std::string_view label) const {
  return open.contains(std::string(label));
}

std::expected<void, std::string> FakeWindows::show(std::string_view label) {
  if (!exists(label)) return std::unexpected(std::string("no such window"));
  shown.emplace_back(label);
  return {};
}

std::expected<void, std::string> FakeWindows::focus(std::string_view label) {
  if (!exists(label)) return std::unexpected(std::string("no such window"));
  focused.emplace_back(label);
  return {};
}

void FakeWindows::deliver(std::string_view name, const std::string& payload,
                          std::string_view target, const std::vector<std::string>& labels) {
  std::lock_guard lock(mutex_);
  events_.push_back({std::string(name), payload, std::string(target), labels});
}

std::vector<PageEvent> FakeWindows::events() const {
  std::lock_guard lock(mutex_);
  return events_;
}

std::vector<PageEvent> FakeWindows::events(const std::string& name) const {
  std::vector<PageEvent> out;
  // events() hands back a copy made under the lock, so the filter runs without holding it.
  for (const auto& e : events()) {
    if (e.name == name) out.push_back(e);
  }
  return out;
}

FakeApp::FakeApp() : app(app_lib::config::builtin(), windows) {
  app.events().set_page_sink(&windows);
}

void write_file(const std::filesystem::path& path, const std::string& content) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << content;
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

bool eventually(const std::function<bool()>& done, double seconds) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!done()) {
    // The condition is asked before the clock, so done runs at least once even when seconds is 0.
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

std::string nested_arrays(std::size_t depth, std::string_view inner) {
  // A depth of 2 around "1" gives [[1]].
  return std::string(depth, '[') + std::string(inner) + std::string(depth, ']');
}

}  // namespace test
