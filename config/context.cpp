/*
 * Checks that the embedded pages hold an index page, then pairs the built-in configuration with an
 * asset lookup over those pages.
 */
#include "config/builtin.hpp"
#include "shell/assets.hpp"

namespace app_lib::config {

std::expected<shell::Context, std::string> build_context() {
  const auto& pages = shell::embedded_assets();
  if (shell::find_asset(pages, "/index.html") == nullptr) {
    return std::unexpected(std::string("the embedded pages have no /index.html"));
  }
  shell::Context context;
  context.config = builtin();
  // The host is read from context.config, so the configuration must be filled in first.
  context.assets = shell::make_asset_lookup(pages, {{"QUAVELY_API_HOST", context.config.api_host}});
  return context;
}

}  // namespace app_lib::config
