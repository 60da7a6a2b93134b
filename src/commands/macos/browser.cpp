/*
 * Answers both queries from one fixed table, scanned in order. Being a browser means having a name
 * in it, so a new row serves both.
 */
#include "commands/macos/browser.hpp"

#include <array>
#include <utility>

namespace app_lib::commands::macos::browser {
namespace {

constexpr std::array<std::pair<std::string_view, std::string_view>, 8> kBrowsers = {{
    {"com.apple.Safari", "Safari"},
    {"com.google.Chrome", "Google Chrome"},
    {"com.brave.Browser", "Brave Browser"},
    {"org.mozilla.firefox", "Firefox"},
    {"com.vivaldi.Vivaldi", "Vivaldi"},
    {"com.microsoft.edgemac", "Microsoft Edge"},
    {"com.operasoftware.Opera", "Opera"},
    {"company.thebrowser.Browser", "Arc"},
}};

}  // namespace

bool is_browser(std::string_view bundle_id) {
  return bundle_id_to_app_name(bundle_id).has_value();
}

std::optional<std::string_view> bundle_id_to_app_name(std::string_view bundle_id) {
  for (const auto& [id, name] : kBrowsers) {
    // The view points into a string literal, so it stays valid after the call, whatever becomes of
    // the bundle identifier.
    if (id == bundle_id) return name;
  }
  return std::nullopt;
}

}  // namespace app_lib::commands::macos::browser
