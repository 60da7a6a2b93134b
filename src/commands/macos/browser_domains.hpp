#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "commands/macos/script_controller.hpp"
#include "commands/macos/sessions.hpp"

namespace app_lib::commands::macos::browser_domains {

// The one media domain the listing knows.
inline constexpr std::string_view kVideoDomain = "youtube.com";

// "YouTube" for the video site's domain (exact), else the domain itself.
std::string domain_display_name(std::string_view domain);

// The known media domains open in the browser's tabs, or an error text.
std::expected<std::vector<sessions::AvailableSource>, std::string> list_browser_domains(
    std::string_view browser, const script_controller::Wait& wait = {});

// Whether one of the browser's tabs on `domain` shows `title`.
bool check_domain_match(std::string_view bundle_id, std::string_view domain, std::string_view title,
                        const script_controller::Wait& wait = {});

}  // namespace app_lib::commands::macos::browser_domains
