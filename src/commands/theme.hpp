#pragma once

#include <expected>
#include <optional>
#include <string>

#include "shell/app.hpp"

namespace app_lib::commands {

// The theme the user applied, kept under `theme_data` in the store theme.json.
struct ThemeData {
  std::optional<std::string> theme_slug;
  std::optional<std::string> theme_variant_id;
  std::optional<std::string> view;  // the variant's HTML

  bool operator==(const ThemeData&) const = default;
};

}  // namespace app_lib::commands

namespace app_lib::commands::theme {

// {"themeSlug", "themeVariantId", "view"} in this order, an absent field as null.
runtime::Json to_json(const ThemeData& data);

// An object whose three keys may be missing or null; other keys are ignored.
// None when it is not an object or a field is neither a text nor null.
std::optional<ThemeData> from_json(const runtime::Json& json);

// The stored value (all fields absent when nothing is stored). Moves the keys of
// earlier versions (theme_slug, variant_id, view) into `theme_data` on first read.
std::expected<ThemeData, std::string> read_theme_data(shell::App& app);

// Stores the value, drops the keys of earlier versions and writes the file now.
std::expected<void, std::string> write_theme_data(shell::App& app, const ThemeData& data);

// Command bodies.
shell::Reply get_theme_store(shell::App& app);
shell::Reply save_theme_store(shell::App& app, std::string theme_slug, std::string theme_variant_id,
                              std::string view);

}  // namespace app_lib::commands::theme
