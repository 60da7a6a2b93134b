// The core's own cost of one polling cycle per kind of source, with the
// stand-in scripts answering at once. Read the CPU column: it is the process's
// CPU time (every thread of the core, the output readers included) and leaves
// out the child processes, whose cost is the scripting host's, not ours.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <benchmark/benchmark.h>

#include "commands/macos/init.hpp"
#include "commands/macos/scripts.hpp"
#include "runtime/json.hpp"

namespace {

namespace macos = app_lib::commands::macos;
using app_lib::runtime::Json;

// Installs the stand-in as `osascript` and `swift` first on PATH, once.
void install_standins() {
  static const bool installed = [] {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "quavely-bench-XXXXXX").string();
    static const struct Folder {
      std::filesystem::path path;
      ~Folder() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
      }
    } folder{::mkdtemp(pattern.data())};
    const std::filesystem::path& dir = folder.path;
    for (const char* name : {"osascript", "swift"}) {
      std::filesystem::create_symlink(QUAVELY_STANDIN_BIN, dir / name);
    }
    const std::string player =
        R"({"name":"Song","artist":"Band","artwork":"","isPlaying":true,"position":12.5,"duration":215})";
    const std::string now_playing =
        R"({"name":"Song","artist":"Band","artwork":"data:image/jpg;base64,QUJD","isPlaying":true,)"
        R"("bundleId":"com.apple.Safari","duration":215,"position":12.5})";
    auto answer = [](const std::string& out) { return Json::array({{{"stdout", out + "\n"}}}); };
    Json rules = Json::array({
        {{"program", "osascript"},
         {"script", macos::scripts::SPOTIFY_PROVIDER_SCRIPT},
         {"replies", answer(player)}},
        {{"program", "osascript"},
         {"script", macos::scripts::MUSIC_PROVIDER_SCRIPT},
         {"replies", answer(player)}},
        {{"program", "swift"},
         {"script", macos::scripts::NOW_PLAYING_SCRIPT},
         {"replies", answer(now_playing)}},
        {{"program", "swift"},
         {"script", macos::scripts::ARTWORK_FALLBACK_SCRIPT},
         {"replies", answer("QUJD")}},
        {{"program", "osascript"},
         {"template", macos::scripts::CHECK_DOMAIN_SCRIPT},
         {"replies", answer("true")}},
    });
    // No calls file: recording every call would grow it without bound.
    std::ofstream(dir / "scenario.json") << app_lib::runtime::to_text({{"rules", rules}});
    ::setenv("QUAVELY_STANDIN_SCENARIO", (dir / "scenario.json").c_str(), 1);
    const char* path = std::getenv("PATH");
    ::setenv("PATH", (dir.string() + ":" + (path ? path : "")).c_str(), 1);
    return true;
  }();
  (void)installed;
}

void BM_PollingCycle(benchmark::State& state, const char* selector) {
  install_standins();
  macos::artwork_fallback::ArtworkCache cache;
  const macos::script_controller::Wait wait{{}, std::chrono::seconds(10)};
  for (auto _ : state) {
    auto track = macos::init::run_cycle(selector, cache, wait);
    if (!track) {
      state.SkipWithError("the cycle yielded no track");
      break;
    }
    benchmark::DoNotOptimize(track->to_json());
  }
}

BENCHMARK_CAPTURE(BM_PollingCycle, spotify, "Spotify")
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMicrosecond);
// The cover comes from the cache after the first cycle.
BENCHMARK_CAPTURE(BM_PollingCycle, apple, "Apple")
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_PollingCycle, other, "Other")
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_PollingCycle, browser_domain, "exact:com.apple.Safari:youtube.com")
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMicrosecond);

}  // namespace
