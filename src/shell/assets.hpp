#pragma once

// The program's pages, compiled into the binary as a table the build generates
// (tools/asset_table.cpp) from the web build's output. Nothing here reads the
// disk: a request path is only ever a key into the table.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shell/config.hpp"

namespace app_lib::shell {

struct AssetEntry {
  std::string_view path;    // URL path: leading "/", forward slashes
  std::string_view brotli;  // the file's bytes, Brotli-compressed
  std::size_t size;         // the file's size before compression
};

// Entries sorted by path, behind a minimal perfect hash over the paths (see
// shell/asset_hash.hpp): slots[asset_slot(path, seeds, slots.size())] is the
// index of the only entry that can hold `path`.
struct AssetTable {
  std::span<const AssetEntry> entries;
  std::span<const std::uint32_t> seeds;
  std::span<const std::uint32_t> slots;
};

// The table of the program's pages, defined by the generated source linked
// into the program.
const AssetTable& embedded_assets();

// The entry stored under exactly `path`, or null.
const AssetEntry* find_asset(const AssetTable& table, std::string_view path);

// Answers a request path, first hit wins: the path, path + ".html",
// path + "/index.html" (path + "index.html" after a trailing "/"), then
// "/index.html", so every page route reaches the root shell. The hit is
// decompressed anew; a damaged entry gives nullopt, never a partial body.
std::optional<Asset> lookup_asset(const AssetTable& table, std::string_view request_path);

// Content type from the extension, ignoring case; application/octet-stream
// for any other.
std::string mime_for(std::string_view path);

// Values the shell writes into its HTML pages at serving time, by placeholder
// ("%QUAVELY_API_HOST%" → the service origin).
using PageValues = std::vector<std::pair<std::string, std::string>>;

// Every placeholder in `html` replaced, in one pass, by its value escaped as
// the inside of a JSON string that cannot close the surrounding element
// (quotes, backslashes, control characters and <, >, & as \u escapes).
std::string fill_page_values(std::string_view html, const PageValues& values);

// Serves `table`; HTML bodies get `values` filled in.
AssetLookup make_asset_lookup(const AssetTable& table, PageValues values = {});

}  // namespace app_lib::shell
