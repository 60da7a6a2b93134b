/*
 * Keeps the applied theme as one JSON object in a store and serves the commands that read and save
 * it. A read prefers that object and otherwise gathers the separate legacy keys, folding them into
 * the object through write_theme_data. A save compares with the current value first, then writes,
 * then emits the change event, so an unchanged theme causes neither a write nor an event.
 */
#include "commands/theme.hpp"

#include <memory>
#include <string_view>

#include "shell/store.hpp"

namespace app_lib::commands::theme {
namespace {

constexpr std::string_view kStoreFile = "theme.json";
constexpr std::string_view kKey = "theme_data";

std::expected<std::shared_ptr<shell::Store>, std::string> open_store(shell::App& app) {
  auto* stores = app.state().try_get<shell::StoreService>();
  if (stores == nullptr) return std::unexpected(std::string("the store service is not running"));
  return stores->open(kStoreFile);
}

runtime::Json optional_text(const std::optional<std::string>& value) {
  return value ? runtime::Json(*value) : runtime::Json(nullptr);
}

// A legacy key counts only when it holds a text.
std::optional<std::string> legacy_text(const shell::Store& store, std::string_view key) {
  auto value = store.get(key);
  if (!value || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

}  // namespace

runtime::Json to_json(const ThemeData& data) {
  runtime::Json json = runtime::Json::object();
  json["themeSlug"] = optional_text(data.theme_slug);
  json["themeVariantId"] = optional_text(data.theme_variant_id);
  json["view"] = optional_text(data.view);
  return json;
}

std::optional<ThemeData> from_json(const runtime::Json& json) {
  if (!json.is_object()) return std::nullopt;
  ThemeData data;
  for (auto [key, field] :
       {std::pair{"themeSlug", &data.theme_slug},
        std::pair{"themeVariantId", &data.theme_variant_id}, std::pair{"view", &data.view}}) {
    auto it = json.find(key);
    // Missing and null both leave the field absent, so `{}` is a valid value with no theme.
    if (it == json.end() || it->is_null()) continue;
    // One field of the wrong type rejects the whole object rather than giving a partly filled
    // theme.
    if (!it->is_string()) return std::nullopt;
    *field = it->get<std::string>();
  }
  return data;
}

std::expected<ThemeData, std::string> read_theme_data(shell::App& app) {
  auto store = open_store(app);
  if (!store) return std::unexpected(store.error());
  // A missing value and one that from_json rejects both fall through to the legacy keys. A stored
  // object with three nulls does not: it is returned as it is.
  if (auto stored = (*store)->get(kKey)) {
    if (auto data = from_json(*stored)) return *data;
  }
  ThemeData legacy{legacy_text(**store, "theme_slug"), legacy_text(**store, "variant_id"),
                   legacy_text(**store, "view")};
  // A lone legacy view names no theme; it stays until the next write.
  if (!legacy.theme_slug && !legacy.theme_variant_id) return ThemeData{};
  // The migration's own write may fail; the value read is still the answer.
  (void)write_theme_data(app, legacy);
  return legacy;
}

std::expected<void, std::string> write_theme_data(shell::App& app, const ThemeData& data) {
  auto json = to_json(data);
  auto store = open_store(app);
  if (!store) return std::unexpected(store.error());
  // `variant_slug` is dropped although the migration does not read it. The removals and the new
  // value share the single save below.
  for (std::string_view key : {"theme_slug", "variant_id", "variant_slug", "view"}) {
    (*store)->remove(key);
  }
  (*store)->set(std::string(kKey), std::move(json));
  return (*store)->save();
}

shell::Reply get_theme_store(shell::App& app) {
  auto data = read_theme_data(app);
  if (!data) return std::unexpected(data.error());
  return to_json(*data);
}

shell::Reply save_theme_store(shell::App& app, std::string theme_slug, std::string theme_variant_id,
                              std::string view) {
  // The parameters are plain texts, so all three fields are set: an empty text is stored as "" and
  // differs from an absent field, which is stored as null.
  ThemeData next{std::move(theme_slug), std::move(theme_variant_id), std::move(view)};
  // A failed read only means the value cannot be compared; the write decides.
  if (auto current = read_theme_data(app); current && *current == next) return nullptr;
  if (auto written = write_theme_data(app, next); !written) {
    return std::unexpected(written.error());
  }
  // Emitted only after the save succeeded, so listeners are not told of a theme that failed to
  // reach the file.
  if (auto emitted = app.events().emit("theme-store-changed", to_json(next)); !emitted) {
    return std::unexpected(emitted.error());
  }
  return nullptr;
}

}  // namespace app_lib::commands::theme
