/*
 * Asks a Swift script which media sources exist now and returns them as id and name pairs that can
 * be written back as JSON. The listing trims the output, read_sources checks its shape strictly,
 * and a failure at either step is logged and becomes an empty list. Callers therefore cannot tell
 * a failure from a system without sources, except by the log.
 */
#include "commands/macos/sessions.hpp"

#include "commands/macos/json_read.hpp"
#include "commands/macos/script_controller.hpp"
#include "commands/macos/scripts.hpp"
#include "runtime/log.hpp"

namespace app_lib::commands::macos::sessions {

runtime::Json AvailableSource::to_json() const {
  runtime::Json object = runtime::Json::object();
  object["id"] = id;
  object["name"] = name;
  return object;
}

// Keeps the order of the list; an empty list gives [] and not null.
runtime::Json to_json(const std::vector<AvailableSource>& sources) {
  runtime::Json array = runtime::Json::array();
  for (const auto& source : sources) array.push_back(source.to_json());
  return array;
}

// All or nothing: one element that is no object, or that lacks a text id or name, fails the whole
// list. "[]" is valid and gives no sources, and further fields in an element are ignored.
std::expected<std::vector<AvailableSource>, std::string> read_sources(std::string_view text) {
  auto json = json_read::parse(text);
  if (!json) return std::unexpected(json.error());
  if (!json->is_array()) {
    return std::unexpected("invalid type: " + json_read::describe(*json) + ", expected a sequence");
  }
  std::vector<AvailableSource> sources;
  for (const auto& element : *json) {
    if (!element.is_object()) {
      return std::unexpected("invalid type: " + json_read::describe(element) +
                             ", expected struct AvailableSource");
    }
    auto id = json_read::text_field(element, "id");
    if (!id) return std::unexpected(id.error());
    auto name = json_read::text_field(element, "name");
    if (!name) return std::unexpected(name.error());
    // Sources are taken as they come; two with the same id both stay in the list.
    sources.push_back({std::move(*id), std::move(*name)});
  }
  return sources;
}

std::vector<AvailableSource> list_available_sessions(const script_controller::Wait& wait) {
  auto log = runtime::log::logger("app_lib::commands::macos::sessions");
  auto output = script_controller::run_swift(scripts::LIST_SESSIONS_SCRIPT, wait);
  if (!output) {
    // At debug when swift cannot be started, since run has warned of that already, and at warn
    // otherwise.
    log->log(script_controller::level_for(output.error(), spdlog::level::warn),
             "list_available_sessions: swift failed: {}", output.error().message);
    return {};
  }
  auto text = script_controller::trimmed_stdout(*output);
  // Checked before parsing, as empty text is not JSON and would be logged as a parse failure.
  if (text.empty()) return {};
  auto sources = read_sources(text);
  if (!sources) {
    log->warn("list_available_sessions: json parse failed: {}", sources.error());
    return {};
  }
  return std::move(*sources);
}

}  // namespace app_lib::commands::macos::sessions
