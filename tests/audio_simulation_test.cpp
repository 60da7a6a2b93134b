// The setup text that QUAVELY_SIMULATED_AUDIO gives the simulated audio system.
#include <gtest/gtest.h>

#include "platform/audio/simulation.hpp"

namespace {

namespace sim = app_lib::platform::audio;

// One setup text and the exact message parse_setup must answer with.
struct SetupRow {
  std::string name;
  std::string text;
  std::string error;  // empty: accepted
  friend void PrintTo(const SetupRow& row, std::ostream* out) { *out << row.name; }
};

class Setup : public testing::TestWithParam<SetupRow> {};

// An accepted text is mapped to an empty string, so one comparison covers both outcomes. A wrongly
// accepted text shows up as an empty string against the expected message.
TEST_P(Setup, IsReadOrRefusedWithItsReason) {
  auto setup = sim::parse_setup(GetParam().text);
  EXPECT_EQ(setup ? std::string() : setup.error(), GetParam().error);
}

// Builds a setup with pids 1 to count, all sharing one bundle identifier: applications(2) lists
// pid 1, a comma, then pid 2. A count of 0 gives an empty list.
std::string applications(int count) {
  std::string list;
  for (int i = 0; i < count; ++i) {
    list += std::string(i ? "," : "") + R"({"bundleIdentifier":"a.b","pid":)" +
            std::to_string(i + 1) + "}";
  }
  return R"({"applications":[)" + list + "]}";
}

// Several rows sit on an edge. 64 applications pass and 65 do not. The pid 4294967296 is 2^32 and
// would become 0 if cut to 32 bits before the range check. The frames value is 2^64 - 1, which
// would turn into -1 if read as signed. 1e999 is too large for a double and is refused as text,
// before the range of sampleRate is looked at.
INSTANTIATE_TEST_SUITE_P(
    Texts, Setup,
    testing::Values(
        SetupRow{"Empty", "{}", ""}, SetupRow{"SixtyFourApplications", applications(64), ""},
        SetupRow{"NotJson", "{\"signal\":", "not a JSON text"},
        SetupRow{"HugeNumber", R"({"sampleRate":1e999})", "not a JSON text"},
        SetupRow{"NotAnObject", "[1]", "the setup must be an object"},
        SetupRow{"UnknownKey", R"({"rate":48000})", "the setup has no key \"rate\""},
        SetupRow{"RateZero", R"({"sampleRate":0})", "sampleRate must lie between 1 and 768000"},
        SetupRow{"RateAsText", R"({"sampleRate":"48000"})", "sampleRate must be a number"},
        SetupRow{"NoChannels", R"({"channels":0})", "channels must lie between 1 and 32"},
        SetupRow{"HalfAChannel", R"({"channels":1.5})", "channels must be an integer"},
        SetupRow{"HugeBuffer", R"({"frames":18446744073709551615})",
                 "frames must lie between 1 and 16384"},
        SetupRow{"PidBeyond32Bits",
                 R"({"applications":[{"bundleIdentifier":"a.b","pid":4294967296}]})",
                 "pid must lie between -2147483648 and 2147483647"},
        SetupRow{"ApplicationWithoutPid", R"({"applications":[{"bundleIdentifier":"a.b"}]})",
                 "an application needs bundleIdentifier and pid"},
        SetupRow{"EmptyBundle", R"({"applications":[{"bundleIdentifier":"","pid":1}]})",
                 "bundleIdentifier must be a text of 1 to 255 bytes"},
        SetupRow{"TooManyApplications", applications(65),
                 "applications must be a list of at most 64"},
        SetupRow{"SquareWave", R"({"signal":{"waveform":"square"}})",
                 "signal.waveform must be \"silence\", \"sine\" or \"noise\""},
        SetupRow{"SeedZero", R"({"signal":{"seed":0}})",
                 "signal.seed must lie between 1 and 4294967295"},
        SetupRow{"OutputAsNumber", R"({"defaultOutput":7})", "defaultOutput must be a text"}),
    [](const auto& info) { return info.param.name; });

TEST(Setup, ReadsEveryKey) {
  // Two keys change form on the way: a null defaultOutput becomes an absent device, and "taps":
  // false ends up in the loader, not in the configuration.
  auto setup = sim::parse_setup(R"({
    "applications": [{"bundleIdentifier": "com.spotify.client", "pid": 4242}],
    "signal": {"waveform": "sine", "frequency": 440, "amplitude": 0.25, "seed": 9},
    "sampleRate": 44100, "channels": 1, "interleaved": false, "frames": 256,
    "defaultOutput": null, "taps": false})");
  ASSERT_TRUE(setup) << setup.error();
  const auto& config = setup->configuration;
  ASSERT_EQ(config.applications.size(), 1u);
  EXPECT_EQ(config.applications[0].bundle_identifier, "com.spotify.client");
  EXPECT_EQ(config.applications[0].pid, 4242);
  EXPECT_EQ(config.signal.waveform, sim::Waveform::sine);
  // Exact comparison is sound here because 440 and 0.25 have exact binary forms.
  EXPECT_EQ(config.signal.frequency, 440.0);
  EXPECT_EQ(config.signal.amplitude, 0.25);
  EXPECT_EQ(config.signal.seed, 9u);
  EXPECT_EQ(config.layout.sample_rate, 44100.0);
  EXPECT_EQ(config.layout.channels, 1u);
  EXPECT_FALSE(config.layout.interleaved);
  EXPECT_EQ(config.layout.frames, 256u);
  EXPECT_FALSE(config.default_output);
  EXPECT_FALSE(setup->loader.library);
  // No key in the text sets the clocking, so this is what a parsed setup gets by itself.
  EXPECT_EQ(config.clocking, sim::Clocking::realtime);
}

}  // namespace
