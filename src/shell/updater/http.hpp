#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "shell/updater/failure.hpp"

// The updater's two requests through libcurl: a small answer read into memory,
// and a package streamed to a file, both with time-outs and a size cap.
namespace app_lib::shell::updater::http {

struct Limits {
  std::chrono::seconds connect_timeout{15};
  // The whole request; a package download gets `download_timeout` instead.
  std::chrono::seconds answer_timeout{30};
  std::chrono::seconds download_timeout{600};
  // A transfer slower than 1 KiB/s for this long is given up.
  std::chrono::seconds stall_timeout{30};
  std::uint64_t max_answer_bytes = 1 << 20;
  std::uint64_t max_package_bytes = 512ull << 20;
};

// Which addresses may be asked: https anywhere; plain http only to a loopback
// address, and only when the updater's own endpoint is one (a test's service).
struct UrlPolicy {
  bool allow_loopback_http = false;
};
std::expected<void, std::string> check_url(const UrlPolicy& policy, std::string_view url);
// True for "http://127.x.y.z...", "http://[::1]..." and "http://localhost...".
bool is_loopback_http(std::string_view url);

struct Answer {
  long status = 0;
  std::string body;
};

std::expected<Answer, std::string> get(const UrlPolicy& policy, const Limits& limits,
                                       const std::string& url, const std::string& user_agent);

struct DownloadEvents {
  // Once, before the first chunk (also for an empty body); the length when the server gave it.
  std::function<void(std::optional<std::uint64_t>)> started;
  // Each MiB of the body as it arrives, and what is left at the end.
  std::function<void(std::size_t)> chunk;
};

// Writes the body of a 200 answer to `file`; any other status fails. A failure to
// write the file is `space` or `install`, any other a `download` failure.
std::expected<void, Failure> download(const UrlPolicy& policy, const Limits& limits,
                                      const std::string& url, const std::string& user_agent,
                                      const std::filesystem::path& file,
                                      const DownloadEvents& events);

}  // namespace app_lib::shell::updater::http
