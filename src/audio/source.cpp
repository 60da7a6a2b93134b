/*
 * Chooses where spectrum frames come from, starting a macOS capture when it can. The tap is made
 * first, then the stream takes it over and writes into a ring that the returned source reads.
 * Missing support, a refused tap or a failed start falls back to synthetic frames, while a named
 * player that is not running gives Idle and a null source.
 */
#include "audio/source.hpp"

#include <array>

#include "audio/macos/process.hpp"
#include "audio/macos/stream.hpp"
#include "audio/macos/sys.hpp"
#include "audio/macos/tap.hpp"
#include "audio/pcm.hpp"
#include "audio/ring.hpp"
#include "audio/spectrum.hpp"
#include "audio/synthetic.hpp"
#include "runtime/log.hpp"

namespace app_lib::audio {

BuiltSource build_source(std::string_view selector) {
  namespace macos = audio::macos;
  auto log = runtime::log::logger("app_lib::audio::macos");
  auto synthetic = [](SpectrumSource kind) {
    return BuiltSource{kind, std::make_unique<SyntheticSource>()};
  };

  if (!macos::sys::process_tap_symbols() ||
      macos::sys::class_named("CATapDescription") == nullptr) {
    log->info("audio tap unavailable: macOS 14.4 or later is required");
    return synthetic(SpectrumSource::Synthetic);
  }

  // ProcessTap has no public empty state, so an error holds the place until a branch below assigns
  // the result.
  std::expected<macos::ProcessTap, std::string> tap = std::unexpected(std::string());
  if (selector == "Apple" || selector == "Spotify") {
    auto process = macos::process::audio_object_for(selector);
    if (!process) {
      log->info("audio tap idle: {} is not running", selector);
      return {SpectrumSource::Idle, nullptr};
    }
    const std::array<macos::sys::AudioObjectID, 1> processes{*process};
    tap = macos::ProcessTap::create("initStereoMixdownOfProcesses:", processes);
  } else {
    // Excluding no process makes the tap cover the whole system's output.
    tap = macos::ProcessTap::create("initStereoGlobalTapButExcludeProcesses:", {});
  }
  if (!tap) {
    log->warn("audio tap refused: {}", tap.error());
    return synthetic(SpectrumSource::Denied);
  }

  auto ring = make_shared_ring();
  auto stream = macos::TapStream::start(std::move(*tap), ring);
  if (!stream) {
    log->warn("audio tap unavailable: {}", stream.error());
    return synthetic(SpectrumSource::Synthetic);
  }
  const double rate = stream->sample_rate();
  log->info("audio tap started on {} at {} Hz", selector, rate);
  auto capture = std::make_shared<macos::TapStream>(std::move(*stream));
  // The stream got its own ring reference at start, so this one can move into the source, which
  // also keeps the stream running.
  return {SpectrumSource::Tap,
          std::make_unique<PcmSource>(std::move(ring), SpectrumAnalyzer(rate), std::move(capture))};
}

}  // namespace app_lib::audio
