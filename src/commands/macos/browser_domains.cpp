/*
 * Looks into a browser's tabs by filling JavaScript templates and running them through osascript.
 * Both queries first turn the bundle identifier into an application name, so an unknown browser
 * ends the call before a process starts. They differ in failure: the listing returns an error
 * text, while the match check logs and answers false.
 */
#include "commands/macos/browser_domains.hpp"

#include <fmt/format.h>

#include "commands/macos/browser.hpp"
#include "commands/macos/json_read.hpp"
#include "commands/macos/script_template.hpp"
#include "commands/macos/scripts.hpp"
#include "runtime/log.hpp"
#include "runtime/utf8.hpp"

namespace app_lib::commands::macos::browser_domains {
namespace {

using script_template::Literal;

// Text goes through here before it enters a script template, since a raw quote or backslash in a
// tab title would change the script around it.
std::string js(std::string_view text) {
  return script_template::escape_for_literal(text, Literal::javascript);
}

// All or nothing: one element of another type, as in ["youtube.com", 3], rejects the whole list.
std::expected<std::vector<std::string>, std::string> read_domains(std::string_view text) {
  auto json = json_read::parse(text);
  if (!json) return std::unexpected(json.error());
  if (!json->is_array()) {
    return std::unexpected("invalid type: " + json_read::describe(*json) + ", expected a sequence");
  }
  std::vector<std::string> domains;
  for (const auto& element : *json) {
    if (!element.is_string()) {
      return std::unexpected("invalid type: " + json_read::describe(element) +
                             ", expected a string");
    }
    domains.push_back(element.get<std::string>());
  }
  return domains;
}

}  // namespace

std::string domain_display_name(std::string_view domain) {
  return domain == kVideoDomain ? std::string("YouTube") : std::string(domain);
}

std::expected<std::vector<sessions::AvailableSource>, std::string> list_browser_domains(
    std::string_view browser, const script_controller::Wait& wait) {
  auto app_name = browser::bundle_id_to_app_name(browser);
  if (!app_name)
    return std::unexpected(fmt::format("Unknown browser: {}", runtime::excerpt(browser)));
  const std::string args[] = {
      "-l", "JavaScript", "-e",
      script_template::fill(scripts::LIST_DOMAINS_SCRIPT, {{"__APP_NAME__", js(*app_name)}})};
  auto output = script_controller::run("osascript", args, wait);
  if (!output)
    return std::unexpected(fmt::format("Failed to list domains: {}", output.error().message));
  auto text = script_controller::trimmed_stdout(*output);
  // Empty output is not JSON and would be reported as a parse error; here it means no domains,
  // just as "[]" does.
  if (text.empty() || text == "[]") return std::vector<sessions::AvailableSource>{};
  auto domains = read_domains(text);
  if (!domains) return std::unexpected(fmt::format("Failed to parse domains: {}", domains.error()));
  std::vector<sessions::AvailableSource> sources;
  for (auto& domain : *domains) {
    // The name must be made before the next line moves the domain away.
    auto name = domain_display_name(domain);
    sources.push_back({std::move(domain), std::move(name)});
  }
  return sources;
}

bool check_domain_match(std::string_view bundle_id, std::string_view domain, std::string_view title,
                        const script_controller::Wait& wait) {
  auto app_name = browser::bundle_id_to_app_name(bundle_id);
  if (!app_name) return false;
  const std::string args[] = {
      "-l", "JavaScript", "-e",
      script_template::fill(
          scripts::CHECK_DOMAIN_SCRIPT,
          {{"__APP_NAME__", js(*app_name)}, {"__DOMAIN__", js(domain)}, {"__TITLE__", js(title)}})};
  auto output = script_controller::run("osascript", args, wait);
  if (!output) {
    // A caller's abort also answers false, but without a log entry.
    if (output.error().kind != runtime::ProcessError::Kind::aborted) {
      runtime::log::logger("app_lib::commands::macos::browser_domains")
          ->log(script_controller::level_for(output.error(), spdlog::level::warn),
                "check_domain_match: osascript failed: {}", output.error().message);
    }
    return false;
  }
  // Only the exact text "true" counts as a match; empty or unexpected output is a plain no.
  return script_controller::trimmed_stdout(*output) == "true";
}

}  // namespace app_lib::commands::macos::browser_domains
