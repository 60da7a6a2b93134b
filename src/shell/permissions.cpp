/*
 * Decides from allow lists what a page may call and open, refusing whatever no entry matches.
 */
#include "shell/permissions.hpp"

#include <algorithm>

namespace app_lib::shell {

bool is_allowed(const Capability& capability, std::string_view label, std::string_view service,
                std::string_view operation) {
  if (std::ranges::find(capability.windows, label) == capability.windows.end()) return false;
  for (const auto& [name, operations] : capability.allow) {
    // The first entry for a service decides; later ones of the same name are not read.
    if (name == service) return std::ranges::find(operations, operation) != operations.end();
  }
  return false;
}

bool in_scope(const std::vector<std::string>& patterns, std::string_view url) {
  return std::ranges::any_of(patterns, [&](std::string_view pattern) {
    // `mailto:*` accepts whatever starts with `mailto:`, and a lone `*` accepts every address.
    if (pattern.ends_with('*')) return url.starts_with(pattern.substr(0, pattern.size() - 1));
    return url == pattern;
  });
}

}  // namespace app_lib::shell
