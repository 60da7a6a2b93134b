// A system without process taps. The functions are looked up once per
// process, so this program sets the loader up before any look-up.
#include <gtest/gtest.h>

#include "audio/macos/sys.hpp"
#include "audio/macos/tap.hpp"
#include "audio/source.hpp"
#include "support/audio_system.hpp"
#include "support/log_capture.hpp"

namespace {

namespace sim = app_lib::platform::audio;
namespace sys = app_lib::audio::macos::sys;
using app_lib::audio::SpectrumSource;

// Registered as a global environment, so googletest runs SetUp before the first test and the
// look-up that is kept for the process finds no library.
class WithoutTaps : public testing::Environment {
 public:
  void SetUp() override { sim::set_loader({.library = false}); }
};
// The variable exists for the call in its initializer, which runs before main starts the tests.
// googletest owns the object from then on, so nothing here may delete it.
testing::Environment* const without_taps = testing::AddGlobalTestEnvironment(new WithoutTaps);

struct LoaderRow {
  std::string name;
  sim::Loader loader;
  bool present;
  friend void PrintTo(const LoaderRow& row, std::ostream* out) { *out << row.name; }
};

class LookUp : public testing::TestWithParam<LoaderRow> {};

// Calls the look-up itself rather than process_tap_symbols(), whose answer is kept, so each row
// gets a fresh result for its own loader.
TEST_P(LookUp, FindsBothFunctionsOrNone) {
  const auto& row = GetParam();
  sim::set_loader(row.loader);
  auto symbols = sys::look_up_process_tap_symbols();
  EXPECT_EQ(symbols.has_value(), row.present);
  if (symbols) {
    EXPECT_NE(symbols->create, nullptr);
    EXPECT_NE(symbols->destroy, nullptr);
  }
  // Puts the loader back, since the other tests here expect a system without the library.
  sim::set_loader({.library = false});
}

// One missing function is enough to give no symbols, so a caller never holds create without
// destroy.
INSTANTIATE_TEST_SUITE_P(
    Loaders, LookUp,
    testing::Values(LoaderRow{"Both", {}, true}, LoaderRow{"NoLibrary", {.library = false}, false},
                    LoaderRow{"NoCreate", {.create_function = false}, false},
                    LoaderRow{"NoDestroy", {.destroy_function = false}, false}),
    [](const auto& info) { return info.param.name; });

// Both players run, yet the selectors naming them fall back as well. Five selectors give five
// equal log messages.
TEST(WithoutTaps, EverySelectorIsSyntheticAndNoPlayerIsLookedUp) {
  test::AudioSystem audio({test::spotify(), test::music()});
  test::LogCapture logs;
  for (const char* selector : {"Spotify", "Apple", "Other", "exact:com.spotify.client", ""}) {
    auto built = app_lib::audio::build_source(selector);
    EXPECT_EQ(built.kind, SpectrumSource::Synthetic) << selector;
    EXPECT_TRUE(built.frames) << selector;
  }
  EXPECT_EQ(sim::calls(), std::vector<std::string>{}) << "no pid was translated, nothing made";
  EXPECT_EQ(logs.messages("app_lib::audio::macos"),
            std::vector<std::string>(5, "audio tap unavailable: macOS 14.4 or later is required"));
  EXPECT_EQ(sim::census(), (std::map<std::string, int>{}));
}

TEST(WithoutTaps, TheLookUpIsMadeOnceAndNeverRetried) {
  test::AudioSystem audio({test::spotify()});
  EXPECT_FALSE(sys::process_tap_symbols());
  // Counted after the first call, so it makes no difference whether that call or an earlier test
  // caused the look-up.
  const int opens = sim::library_opens();
  // Taps that appear later change nothing for this process.
  sim::set_loader({});
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(app_lib::audio::build_source("Spotify").kind, SpectrumSource::Synthetic);
  }
  EXPECT_FALSE(sys::process_tap_symbols());
  EXPECT_EQ(sim::library_opens(), opens);
  sim::set_loader({.library = false});
}

TEST(WithoutTaps, CreatingATapSaysWhichSystemItNeeds) {
  test::AudioSystem audio({test::spotify()});
  auto tap =
      app_lib::audio::macos::ProcessTap::create("initStereoGlobalTapButExcludeProcesses:", {});
  ASSERT_FALSE(tap);
  EXPECT_EQ(tap.error(), "Core Audio process taps need macOS 14.4 or later");
  EXPECT_EQ(sim::census(), (std::map<std::string, int>{}));
}

}  // namespace
