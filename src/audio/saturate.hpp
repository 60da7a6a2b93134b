#pragma once

#include <cmath>
#include <concepts>
#include <cstdint>
#include <limits>

// Float-to-integer conversions that are defined for every input: NaN gives 0,
// and values beyond the target's range give its nearest end.
namespace app_lib::audio::saturate {

// Cut toward zero.
template <std::integral To, std::floating_point From>
constexpr To truncate(From value) {
  if (std::isnan(value)) return 0;
  // Both ends are exact powers of two (or zero) in any floating type.
  constexpr From low = std::numeric_limits<To>::is_signed
                           ? -std::ldexp(From(1), std::numeric_limits<To>::digits)
                           : From(0);
  constexpr From high = std::ldexp(From(1), std::numeric_limits<To>::digits);
  if (value <= low) return std::numeric_limits<To>::min();
  if (value >= high) return std::numeric_limits<To>::max();
  return static_cast<To>(value);
}

// To the nearest integer, halves away from zero.
template <std::integral To, std::floating_point From>
constexpr To round(From value) {
  return truncate<To>(std::round(value));
}

}  // namespace app_lib::audio::saturate
