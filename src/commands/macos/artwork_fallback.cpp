/*
 * Fills in a track's missing cover in three stages: the cache under a lower-cased artist and
 * title, then a Swift script, then a check of its Base64 output. Only output that passes the check
 * becomes a data URL and enters the cache. Failures leave the track as it was, so the caller sees
 * no error.
 */
#include "commands/macos/artwork_fallback.hpp"

#include <memory>

#include <unicode/ucasemap.h>

#include "commands/macos/scripts.hpp"
#include "runtime/log.hpp"
#include "runtime/utf8.hpp"

namespace app_lib::commands::macos::artwork_fallback {
namespace {

constexpr std::string_view kTarget = "app_lib::commands::macos::artwork_fallback";

int sextet(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

std::string lower(std::string_view text) {
  const std::string valid = runtime::utf8_lossy(text);
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<UCaseMap, decltype(&ucasemap_close)> map(ucasemap_open("", 0, &status),
                                                           &ucasemap_close);
  if (U_FAILURE(status)) return valid;
  // Lower-casing can lengthen UTF-8: "İ" takes two bytes and becomes three. The 16 spare bytes
  // usually absorb that.
  std::string out(valid.size() + 16, '\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    status = U_ZERO_ERROR;
    int32_t length =
        ucasemap_utf8ToLower(map.get(), out.data(), static_cast<int32_t>(out.size()), valid.data(),
                             static_cast<int32_t>(valid.size()), &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      // On overflow ICU returns the length it needs, so the second attempt fits.
      out.assign(static_cast<std::size_t>(length), '\0');
      continue;
    }
    if (U_FAILURE(status)) return valid;
    out.resize(static_cast<std::size_t>(length));
    return out;
  }
  return valid;
}

}  // namespace

std::string build_cache_key(std::string_view artist, std::string_view title) {
  return lower(artist) + "+" + lower(title);
}

bool is_valid_base64(std::string_view text) {
  if (text.size() % 4 != 0) return false;
  std::size_t padding = 0;
  if (!text.empty() && text.back() == '=') ++padding;
  if (text.size() >= 2 && text[text.size() - 2] == '=') ++padding;
  // Only the last two places count as padding. In "ab=c" one "=" is counted, but the body is then
  // "ab=" and fails the alphabet check.
  const auto body = text.substr(0, text.size() - padding);
  for (char c : body) {
    if (sextet(c) < 0) return false;
  }
  // Canonical: the bits that padding leaves over are zero.
  if (padding == 1) return (sextet(body.back()) & 0x03) == 0;
  // Two symbols carry 12 bits for one byte, leaving four: "QQ==" passes (Q is 16), "QR==" does not
  // (R is 17).
  if (padding == 2) return (sextet(body.back()) & 0x0f) == 0;
  return true;
}

void complete_artwork(Track& track, ArtworkCache& cache, const script_controller::Wait& wait) {
  // A bare prefix with no data after it counts as missing too.
  if (!track.artwork.empty() && track.artwork != kDataUrlPrefix) return;
  auto key = build_cache_key(track.artist, track.name);
  if (const std::string* cached = cache.find(key)) {
    track.artwork = *cached;
    return;
  }
  auto log = runtime::log::logger(kTarget);
  auto output = script_controller::run_swift(scripts::ARTWORK_FALLBACK_SCRIPT, wait);
  if (!output) {
    // An abort is a requested end, not a script failure, so it goes unlogged.
    if (output.error().kind != runtime::ProcessError::Kind::aborted) {
      log->log(script_controller::level_for(output.error(), spdlog::level::warn),
               "artwork fallback: swift failed: {}", output.error().message);
    }
    return;
  }
  auto text = script_controller::trimmed_stdout(*output);
  if (text.empty()) return;
  if (!is_valid_base64(text)) {
    log->warn("artwork fallback: invalid base64 data");
    return;
  }
  auto cover = std::string(kDataUrlPrefix) + text;
  // The cover is copied here because the track takes the original on the next line.
  cache.insert(std::move(key), cover);
  track.artwork = std::move(cover);
}

}  // namespace app_lib::commands::macos::artwork_fallback
