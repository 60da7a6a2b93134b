/*
 * Turns a request path into a page body and its content type, reading from a table of
 * Brotli-compressed entries. The callable from `make_asset_lookup` passes the path to
 * `lookup_asset`, which tries its candidate keys through `find_asset`, decompresses the hit and
 * names its type with `mime_for`. HTML bodies then go through `fill_page_values` on their way out.
 * Nothing is cached between calls, so each answer owns its body and can be changed freely.
 */
#include "shell/assets.hpp"

#include <array>
#include <memory>
#include <utility>

#include <brotli/decode.h>

#include "shell/asset_hash.hpp"

namespace app_lib::shell {
namespace {

// The whole stream must decode to exactly the recorded size and end where the
// stored bytes end; anything else is a damaged entry.
std::optional<std::string> decompress(const AssetEntry& entry) {
  std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> decoder(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
  if (!decoder) return std::nullopt;
  std::string body(entry.size, '\0');
  std::size_t available_in = entry.brotli.size();
  auto next_in = reinterpret_cast<const std::uint8_t*>(entry.brotli.data());
  std::uint8_t spare = 0;  // lets an empty body still hand the decoder a valid pointer
  std::size_t available_out = body.size();
  auto next_out = body.empty() ? &spare : reinterpret_cast<std::uint8_t*>(body.data());
  // One call gets the whole input and a buffer of exactly `entry.size` bytes. A stream that wants
  // more room or more input ends with a result other than success, a shorter one leaves
  // `available_out` above zero, and extra stored bytes leave `available_in` above zero.
  const auto result = BrotliDecoderDecompressStream(decoder.get(), &available_in, &next_in,
                                                    &available_out, &next_out, nullptr);
  if (result != BROTLI_DECODER_RESULT_SUCCESS || available_in != 0 || available_out != 0) {
    return std::nullopt;
  }
  return body;
}

char lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

const AssetEntry* find_asset(const AssetTable& table, std::string_view path) {
  // `asset_slot` reduces by both sizes with `%`, so an empty span would divide by zero.
  if (table.seeds.empty() || table.slots.empty()) return nullptr;
  const std::uint32_t index = table.slots[asset_slot(path, table.seeds, table.slots.size())];
  if (index >= table.entries.size()) return nullptr;
  const AssetEntry& entry = table.entries[index];
  // The hash gives a slot for any string, also for paths the table does not hold, so the stored
  // path has the last word.
  return entry.path == path ? &entry : nullptr;
}

std::optional<Asset> lookup_asset(const AssetTable& table, std::string_view request_path) {
  const std::string path(request_path);
  // Both "/docs" and "/docs/" give "/docs/index.html".
  const std::string index = path.ends_with('/') ? path + "index.html" : path + "/index.html";
  for (const std::string& key : {path, path + ".html", index, std::string("/index.html")}) {
    const AssetEntry* entry = find_asset(table, key);
    if (entry == nullptr) continue;
    auto body = decompress(*entry);
    // A damaged entry ends the search; going on to the next key would answer with a different
    // page.
    if (!body) return std::nullopt;
    // The type comes from the entry that was found, not from the request: "/about" answered by
    // "/about.html" is text/html although the request has no extension.
    return Asset{std::move(*body), mime_for(entry->path)};
  }
  return std::nullopt;
}

std::string mime_for(std::string_view path) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 19> kTypes{{
      {"html", "text/html; charset=utf-8"},
      {"js", "text/javascript; charset=utf-8"},
      {"mjs", "text/javascript; charset=utf-8"},
      {"css", "text/css; charset=utf-8"},
      {"json", "application/json"},
      {"map", "application/json"},
      {"svg", "image/svg+xml"},
      {"png", "image/png"},
      {"webp", "image/webp"},
      {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},
      {"gif", "image/gif"},
      {"ico", "image/x-icon"},
      {"woff2", "font/woff2"},
      {"woff", "font/woff"},
      {"ttf", "font/ttf"},
      {"otf", "font/otf"},
      {"txt", "text/plain; charset=utf-8"},
      {"wasm", "application/wasm"},
  }};
  // Without a slash `find_last_of` gives npos, and npos + 1 wraps to 0, which keeps the whole
  // path. Cutting the folders off first keeps a dot in "/v1.2/readme" from counting as the start
  // of an extension.
  const std::string_view name = path.substr(path.find_last_of('/') + 1);
  const std::size_t dot = name.find_last_of('.');
  if (dot != std::string_view::npos) {
    std::string extension(name.substr(dot + 1));
    for (char& c : extension) c = lower(c);
    for (const auto& [known, type] : kTypes) {
      if (extension == known) return std::string(type);
    }
  }
  return "application/octet-stream";
}

namespace {

void append_json_escaped(std::string& out, std::string_view value) {
  static constexpr char kHex[] = "0123456789abcdef";
  for (const char c : value) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20 || c == '<' || c == '>' || c == '&') {
      out += "\\u00";
      out += kHex[byte >> 4];
      out += kHex[byte & 0xf];
    } else {
      out += c;
    }
  }
}

}  // namespace

std::string fill_page_values(std::string_view html, const PageValues& values) {
  std::string out;
  out.reserve(html.size());
  std::size_t i = 0;
  while (i < html.size()) {
    const std::size_t mark = html.find('%', i);
    if (mark == std::string_view::npos) break;
    out.append(html.substr(i, mark - i));
    i = mark;
    bool filled = false;
    // The first pair whose placeholder starts at this '%' wins, so the order of `values` matters
    // when a name occurs twice. The value goes straight to `out` and is not scanned again, so a
    // '%' inside it cannot start another placeholder.
    for (const auto& [name, value] : values) {
      const std::string placeholder = "%" + name + "%";
      if (html.substr(mark).starts_with(placeholder)) {
        append_json_escaped(out, value);
        i = mark + placeholder.size();
        filled = true;
        break;
      }
    }
    // A '%' that starts no placeholder is plain text. Moving on by one character lets the scan
    // find a real placeholder right behind it, and guarantees progress.
    if (!filled) out += html[i++];
  }
  out.append(html.substr(i));
  return out;
}

AssetLookup make_asset_lookup(const AssetTable& table, PageValues values) {
  // The copy of `table` holds only spans, so the entries, seeds and slots behind it must outlive
  // the returned callable.
  return [table, values = std::move(values)](std::string_view path) {
    auto asset = lookup_asset(table, path);
    if (asset && !values.empty() && asset->mime.starts_with("text/html")) {
      asset->body = fill_page_values(asset->body, values);
    }
    return asset;
  };
}

}  // namespace app_lib::shell
