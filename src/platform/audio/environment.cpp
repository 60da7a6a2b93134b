#include <cmath>
#include <set>

#include <fmt/format.h>

#include "platform/audio/simulation.hpp"

namespace app_lib::platform::audio {
namespace {

using runtime::Json;

struct Invalid {
  std::string reason;
};

void only_keys(const Json& object, const std::set<std::string>& allowed, std::string_view where) {
  if (!object.is_object()) throw Invalid{fmt::format("{} must be an object", where)};
  for (const auto& [key, value] : object.items()) {
    if (!allowed.contains(key)) throw Invalid{fmt::format("{} has no key \"{}\"", where, key)};
  }
}

double number(const Json& value, std::string_view name, double low, double high) {
  if (!value.is_number()) throw Invalid{fmt::format("{} must be a number", name)};
  double x = value.get<double>();
  if (!std::isfinite(x) || x < low || x > high) {
    throw Invalid{fmt::format("{} must lie between {} and {}", name, low, high)};
  }
  return x;
}

long long integer(const Json& value, std::string_view name, long long low, long long high) {
  auto out_of_range = [&] {
    return Invalid{fmt::format("{} must lie between {} and {}", name, low, high)};
  };
  if (!value.is_number_integer()) throw Invalid{fmt::format("{} must be an integer", name)};
  if (value.is_number_unsigned()) {
    auto x = value.get<unsigned long long>();
    if (x > static_cast<unsigned long long>(high)) throw out_of_range();
    if (static_cast<long long>(x) < low) throw out_of_range();
    return static_cast<long long>(x);
  }
  long long x = value.get<long long>();
  if (x < low || x > high) throw out_of_range();
  return x;
}

std::string text(const Json& value, std::string_view name) {
  if (!value.is_string()) throw Invalid{fmt::format("{} must be a text", name)};
  auto s = value.get<std::string>();
  if (s.empty() || s.size() > 255 || s.find('\0') != std::string::npos) {
    throw Invalid{fmt::format("{} must be a text of 1 to 255 bytes", name)};
  }
  return s;
}

bool flag(const Json& value, std::string_view name) {
  if (!value.is_boolean()) throw Invalid{fmt::format("{} must be true or false", name)};
  return value.get<bool>();
}

Signal signal_from(const Json& json) {
  only_keys(json, {"waveform", "frequency", "amplitude", "seed"}, "signal");
  Signal signal;
  if (json.contains("waveform")) {
    auto name = text(json["waveform"], "signal.waveform");
    if (name == "silence") {
      signal.waveform = Waveform::silence;
    } else if (name == "sine") {
      signal.waveform = Waveform::sine;
    } else if (name == "noise") {
      signal.waveform = Waveform::noise;
    } else {
      throw Invalid{"signal.waveform must be \"silence\", \"sine\" or \"noise\""};
    }
  }
  if (json.contains("frequency")) {
    signal.frequency = number(json["frequency"], "signal.frequency", 0, 1e6);
  }
  if (json.contains("amplitude")) {
    signal.amplitude = number(json["amplitude"], "signal.amplitude", -1e6, 1e6);
  }
  if (json.contains("seed")) {
    signal.seed = static_cast<std::uint32_t>(integer(json["seed"], "signal.seed", 1, 0xFFFFFFFF));
  }
  return signal;
}

}  // namespace

std::expected<EnvironmentSetup, std::string> parse_setup(std::string_view source) {
  auto parsed = runtime::parse_outside(source);
  if (!parsed) {
    return std::unexpected(parsed.error().too_deep ? parsed.error().reason
                                                   : std::string("not a JSON text"));
  }
  Json& json = *parsed;
  try {
    only_keys(json,
              {"applications", "signal", "sampleRate", "channels", "interleaved", "frames",
               "defaultOutput", "taps"},
              "the setup");
    EnvironmentSetup setup;
    auto& config = setup.configuration;
    if (json.contains("applications")) {
      const auto& list = json["applications"];
      if (!list.is_array() || list.size() > 64) {
        throw Invalid{"applications must be a list of at most 64"};
      }
      for (const auto& entry : list) {
        only_keys(entry, {"bundleIdentifier", "pid"}, "an application");
        if (!entry.contains("bundleIdentifier") || !entry.contains("pid")) {
          throw Invalid{"an application needs bundleIdentifier and pid"};
        }
        config.applications.push_back(
            {text(entry["bundleIdentifier"], "bundleIdentifier"),
             static_cast<std::int32_t>(integer(entry["pid"], "pid", INT32_MIN, INT32_MAX)),
             std::nullopt});
      }
    }
    if (json.contains("signal")) config.signal = signal_from(json["signal"]);
    auto& layout = config.layout;
    if (json.contains("sampleRate")) {
      layout.sample_rate = number(json["sampleRate"], "sampleRate", 1, 768000);
    }
    if (json.contains("channels")) {
      layout.channels = static_cast<std::uint32_t>(integer(json["channels"], "channels", 1, 32));
    }
    if (json.contains("interleaved")) layout.interleaved = flag(json["interleaved"], "interleaved");
    if (json.contains("frames")) {
      layout.frames = static_cast<std::uint32_t>(integer(json["frames"], "frames", 1, 16384));
    }
    if (json.contains("defaultOutput")) {
      const auto& output = json["defaultOutput"];
      if (output.is_null()) {
        config.default_output.reset();
      } else {
        config.default_output = OutputDevice{text(output, "defaultOutput")};
      }
    }
    if (json.contains("taps") && !flag(json["taps"], "taps")) setup.loader.library = false;
    return setup;
  } catch (const Invalid& invalid) {
    return std::unexpected(invalid.reason);
  } catch (const Json::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
}

}  // namespace app_lib::platform::audio
