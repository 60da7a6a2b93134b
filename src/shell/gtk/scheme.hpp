#pragma once

#include <string>
#include <string_view>

#include <webkit2/webkit2.h>

#include "shell/config.hpp"

namespace app_lib::shell::gtk {

// The scheme the program's own pages are served from.
inline constexpr const char* kPageScheme = "quavely-ui";

// Serves the embedded assets under the page scheme of `web`. `context` outlives `web`.
void register_page_scheme(WebKitWebContext* web, const Context& context);

// The address of a route of the pages ("/", "/settings/global", ...).
std::string page_url(std::string_view route);

// Every document of the pages, for user scripts that only they may get.
std::string page_pattern();

bool is_own_page(const char* uri);

}  // namespace app_lib::shell::gtk
