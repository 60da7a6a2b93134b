#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Semantic versions (MAJOR.MINOR.PATCH[-pre][+build]) and their precedence.
namespace app_lib::shell::updater {

struct Version {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::vector<std::string> pre;  // dot-separated identifiers; build metadata is dropped

  // Precedence: build metadata is ignored, a pre-release comes before its release.
  std::strong_ordering operator<=>(const Version& other) const;
  bool operator==(const Version& other) const { return (*this <=> other) == 0; }
};

// Accepts an optional leading "v"; nothing else is forgiven.
std::optional<Version> parse_version(std::string_view text);

}  // namespace app_lib::shell::updater
