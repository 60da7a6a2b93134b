#pragma once

#include <optional>
#include <string_view>

// The browsers whose tabs the system can look into.
namespace app_lib::commands::macos::browser {

// Exact, case-sensitive bundle identifiers.
bool is_browser(std::string_view bundle_id);

// The name its scripting interface is addressed by; none for a non-browser.
std::optional<std::string_view> bundle_id_to_app_name(std::string_view bundle_id);

}  // namespace app_lib::commands::macos::browser
