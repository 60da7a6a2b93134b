#pragma once

#include <string_view>

#include "shell/config.hpp"

namespace app_lib::shell {

// Whether a page in window `label` may call `service|operation`.
bool is_allowed(const Capability& capability, std::string_view label, std::string_view service,
                std::string_view operation);

// Whether `url` matches one of the patterns; a pattern ends in "*" to match any rest.
bool in_scope(const std::vector<std::string>& patterns, std::string_view url);

}  // namespace app_lib::shell
