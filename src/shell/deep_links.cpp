/*
 * Recognises URLs of the program's own schemes among launch arguments, and registers the program
 * as their handler with the desktop. `handle_arguments` filters a launch's arguments, stores the
 * links under the mutex for `current` and then emits them as one event. `register_handler` writes
 * the desktop entry first and then edits mimeapps.list through `with_default_application`, so the
 * default names an entry that is already in place. Files whose text would stay the same are not
 * rewritten.
 */
#include "shell/deep_links.hpp"

#include <algorithm>
#include <sstream>

#include <fmt/format.h>

#include "runtime/files.hpp"
#include "shell/autostart.hpp"
#include "shell/files.hpp"

namespace app_lib::shell {
namespace {

// Folds only A to Z, whatever the locale; texts of different length are unequal.
bool iequals_ascii(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    return lower(x) == lower(y);
  });
}

}  // namespace

DeepLinks::DeepLinks(std::vector<std::string> schemes, EventBus& events)
    : schemes_(std::move(schemes)), events_(events) {}

bool DeepLinks::is_deep_link(std::string_view argument) const {
  auto colon = argument.find(':');
  if (colon == std::string_view::npos) return false;
  // Schemes are case-insensitive.
  return std::ranges::any_of(
      schemes_, [&](const std::string& s) { return iequals_ascii(argument.substr(0, colon), s); });
}

void DeepLinks::handle_arguments(std::span<const std::string> arguments) {
  std::vector<std::string> urls;
  for (const auto& a : arguments) {
    if (is_deep_link(a)) urls.push_back(a);
  }
  // A launch without links leaves the earlier ones in `current_` and emits nothing.
  if (urls.empty()) return;
  {
    // The lock ends before the emit because listeners run on this thread and may call `current`,
    // which takes the same mutex.
    std::lock_guard lock(mutex_);
    current_ = urls;
  }
  (void)events_.emit("deep-link://new-url", runtime::Json(urls));
}

std::vector<std::string> DeepLinks::current() const {
  std::lock_guard lock(mutex_);
  return current_;
}

// Works on whole lines and ends each one with a newline, so a text without a final newline gains
// one. Lines of other sections and other types pass through unchanged.
std::string with_default_application(std::string_view mimeapps, std::string_view mime,
                                     std::string_view desktop_file) {
  const std::string entry = fmt::format("{}={}", mime, desktop_file);
  const std::string prefix = fmt::format("{}=", mime);
  std::istringstream in{std::string(mimeapps)};
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);

  auto header = std::ranges::find(lines, "[Default Applications]");
  if (header == lines.end()) {
    // Sets the new section apart from the text before it with a blank line, unless one is there
    // already.
    if (!lines.empty() && !lines.back().empty()) lines.emplace_back();
    lines.emplace_back("[Default Applications]");
    lines.push_back(entry);
  } else {
    auto insert_at = header + 1;
    auto it = header + 1;
    // Stays within the section by stopping at the next line that starts with '['. `insert_at`
    // trails behind the last line that is not empty, so a new entry lands next to its neighbours
    // and before the blank lines that separate the sections.
    for (; it != lines.end() && !it->starts_with('['); ++it) {
      if (it->starts_with(prefix)) break;
      if (!it->empty()) insert_at = it + 1;
    }
    // The loop also stops at the next header or the end, so the prefix is tested again to tell a
    // found entry from a missing one.
    if (it != lines.end() && it->starts_with(prefix)) {
      *it = entry;
    } else {
      lines.insert(insert_at, entry);
    }
  }
  std::string out;
  for (const auto& line : lines) out += line + "\n";
  return out;
}

std::expected<void, std::string> DeepLinks::register_handler(
    const std::string& app_name, const std::filesystem::path& executable) const {
  if (schemes_.empty()) return {};
  auto data = user_data_dir();
  auto config = user_config_dir();
  if (!data) return std::unexpected(data.error());
  if (!config) return std::unexpected(config.error());

  const std::string desktop_file = app_name + "-handler.desktop";
  std::string mime_types;
  // Each type ends with a semicolon, as lists in desktop entries do: schemes a and b give
  // "x-scheme-handler/a;x-scheme-handler/b;".
  for (const auto& s : schemes_) mime_types += fmt::format("x-scheme-handler/{};", s);
  auto entry = fmt::format(
      "[Desktop Entry]\n"
      "Type=Application\n"
      "Name={}\n"
      "Exec={} %u\n"
      "Terminal=false\n"
      "NoDisplay=true\n"
      "MimeType={}\n",
      app_name, desktop_exec_quote(executable.string()), mime_types);

  bool absent = false;
  auto existing = runtime::read_file(*data / "applications" / desktop_file, absent);
  // An entry that cannot be read is written afresh, just like one whose text differs.
  if (!existing || *existing != entry) {
    if (auto written = write_file_through_links(*data / "applications" / desktop_file, entry);
        !written)
      return written;
  }

  auto mimeapps_path = *config / "mimeapps.list";
  auto mimeapps = runtime::read_file(mimeapps_path, absent);
  if (!mimeapps) return std::unexpected(mimeapps.error());
  std::string updated = *mimeapps;
  for (const auto& s : schemes_) {
    // Each round edits the result of the one before, so a single write covers all schemes.
    updated = with_default_application(updated, "x-scheme-handler/" + s, desktop_file);
  }
  if (updated == *mimeapps) return {};
  return write_file_through_links(mimeapps_path, updated);
}

}  // namespace app_lib::shell
