/*
 * Parses a deep-link payload as a JSON list of URLs and, for each Twitch callback among them,
 * emits the event before it tries to focus the settings window.
 */
#include "lib/deep_link.hpp"

#include "runtime/log.hpp"

namespace app_lib {
namespace {

// A JSON array of texts, or nothing.
std::optional<std::vector<std::string>> read_urls(const std::string& payload) {
  auto json = runtime::parse_outside(payload);
  if (!json || !json->is_array()) return std::nullopt;
  std::vector<std::string> urls;
  for (const auto& item : *json) {
    // One item that is not a text discards the whole list, so the URLs read before it are not
    // relayed either.
    if (!item.is_string()) return std::nullopt;
    urls.push_back(item.get<std::string>());
  }
  return urls;
}

}  // namespace

void on_deep_link(shell::App& app, const std::string& payload) {
  static auto log = runtime::log::logger("app_lib");
  log->info("deep-link received: {}", payload);
  auto urls = read_urls(payload);
  if (!urls) return;
  for (const auto& url : *urls) {
    if (url.find("twitch/callback") == std::string::npos) continue;
    log->info("twitch callback: {}", url);
    (void)app.events().emit("twitch-callback", url);
    if (app.windows().exists("settings")) (void)app.windows().focus("settings");
  }
}

}  // namespace app_lib
