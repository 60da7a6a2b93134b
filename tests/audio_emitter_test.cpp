// The emitter task on a clock of the test's own, and its silence watch.
#include <chrono>
#include <limits>
#include <mutex>

#include <gtest/gtest.h>

#include "audio/emitter.hpp"
#include "support/log_capture.hpp"

namespace {

namespace emitter = app_lib::audio::emitter;
using app_lib::audio::SpectrumFrame;
using namespace std::chrono_literals;
using app_lib::runtime::Json;

// Time that passes only when the task sleeps or a frame takes long.
class TestClock final : public app_lib::runtime::Clock {
 public:
  app_lib::runtime::TimePoint now() override {
    std::lock_guard lock(mutex_);
    return now_;
  }
  // Returns at once with the time moved to the deadline, so a test of hundreds of ticks needs no
  // real waiting. A stop request gives false and leaves the time alone.
  bool sleep_until(std::stop_token stop, app_lib::runtime::TimePoint deadline) override {
    if (stop.stop_requested()) return false;
    std::lock_guard lock(mutex_);
    // Taking the later of the two keeps time from running backwards when a slow frame has already
    // passed the deadline.
    now_ = std::max(now_, deadline);
    return true;
  }
  void advance(app_lib::runtime::Duration by) {
    std::lock_guard lock(mutex_);
    now_ += by;
  }
  // Takes the lock through now(), so it must not be called with mutex_ held: the mutex is not
  // recursive.
  long long elapsed_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(now() - start_).count();
  }

 private:
  std::mutex mutex_;
  // Has to be declared before now_, which is initialized from it.
  const app_lib::runtime::TimePoint start_ = app_lib::runtime::TimePoint{} + std::chrono::hours(1);
  app_lib::runtime::TimePoint now_ = start_;
};

SpectrumFrame sound() {
  SpectrumFrame frame{};
  frame[3] = 0.5f;
  return frame;
}
SpectrumFrame silence() {
  return {};
}

// Plays its frames in order, the last one from then on; a frame may take time.
class Script final : public app_lib::audio::SpectrumFrames {
 public:
  // `slow` maps a frame's index, counted from 0, to the time it takes; any entry there needs a
  // clock. `frames` must hold at least one frame.
  Script(std::vector<SpectrumFrame> frames, std::shared_ptr<bool> gone,
         std::shared_ptr<TestClock> clock = nullptr,
         std::map<int, app_lib::runtime::Duration> slow = {})
      : frames_(std::move(frames)),
        gone_(std::move(gone)),
        clock_(std::move(clock)),
        slow_(std::move(slow)) {}
  // The flag is shared with the test, which can thus see that the emitter destroyed its source.
  ~Script() override { *gone_ = true; }
  // Shared so that the recorded times can still be read after the emitter has destroyed the
  // script.
  std::shared_ptr<std::vector<long long>> asked_at = std::make_shared<std::vector<long long>>();
  SpectrumFrame next_frame() override {
    // Noted before the frame's own delay is added, so it is the tick's time and not the time the
    // frame was ready.
    if (clock_) asked_at->push_back(clock_->elapsed_ms());
    if (auto it = slow_.find(drawn_); it != slow_.end()) clock_->advance(it->second);
    ++drawn_;
    // The index stops at the last frame, which then repeats: a script of one frame plays it for
    // the whole run.
    return frames_[std::min<std::size_t>(drawn_ - 1, frames_.size() - 1)];
  }

 private:
  std::vector<SpectrumFrame> frames_;
  std::shared_ptr<bool> gone_;
  std::shared_ptr<TestClock> clock_;
  std::map<int, app_lib::runtime::Duration> slow_;
  int drawn_ = 0;
};

struct Sent {
  std::string name;
  Json payload;
  long long at_ms;
};

// Records what the task sends; the spectrum event fails from its `fail_from`-th on.
struct Recorder {
  std::shared_ptr<TestClock> clock = std::make_shared<TestClock>();
  std::vector<Sent> sent;
  int fail_from = 1000;
  bool silence_fails = false;
  int spectra = 0;

  // The function refers to this recorder, which must outlive the run. It counts from 1, so
  // fail_from = 3 lets two spectra through and fails the third.
  emitter::Emit emit() {
    return [this](std::string_view name, const Json& payload) -> std::expected<void, std::string> {
      // Recorded before any failure is returned, so a refused event appears in `sent` too.
      sent.push_back({std::string(name), payload, clock->elapsed_ms()});
      if (name == emitter::kSilenceEvent && silence_fails) return std::unexpected("closed");
      // The count goes up only when the name matches, so silence reports do not bring the failure
      // nearer.
      if (name == emitter::kSpectrumEvent && ++spectra >= fail_from)
        return std::unexpected("closed");
      return {};
    };
  }
  std::shared_ptr<std::vector<long long>> ticks;  // when each frame was asked for

  void run(std::vector<SpectrumFrame> frames, bool watch,
           std::map<int, app_lib::runtime::Duration> slow = {},
           std::shared_ptr<bool> gone = std::make_shared<bool>(false)) {
    auto script = std::make_unique<Script>(std::move(frames), gone, clock, std::move(slow));
    // Taken before the script is moved into the run, after which it can no longer be reached.
    ticks = script->asked_at;
    // An empty stop token cannot be triggered, so a refused spectrum is what ends the run. The
    // call blocks until then on the test's own thread, so the recorder's fields need no lock.
    emitter::run({}, emit(), std::move(script), watch, {33ms, clock});
  }
  std::vector<long long> times(std::string_view name) const {
    std::vector<long long> out;
    for (const auto& s : sent) {
      if (s.name == name) out.push_back(s.at_ms);
    }
    return out;
  }
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& s : sent) out.push_back(s.name);
    return out;
  }
};

TEST(Emitter, TicksAtOnceThenEvery33msSkippingMissedTicks) {
  Recorder recorder;
  recorder.fail_from = 8;
  // The fourth frame takes 80 ms: the ticks at 132 and 165 ms are missed.
  recorder.run({sound()}, false, {{3, 80ms}});
  // The next tick waits for 198 ms, the next multiple of 33 ms: no late frame at once.
  EXPECT_EQ(*recorder.ticks, (std::vector<long long>{0, 33, 66, 99, 198, 231, 264, 297}));
  // Differs from the ticks in the fourth entry alone: that frame is asked for at 99 ms and, 80 ms
  // later, sent at 179.
  EXPECT_EQ(recorder.times(emitter::kSpectrumEvent),
            (std::vector<long long>{0, 33, 66, 179, 198, 231, 264, 297}));
}

TEST(Emitter, SendsTwentyFourBytesPerFrame) {
  Recorder recorder;
  // Two sends are the shortest run with a success: the first spectrum goes through, and the second
  // is refused but still recorded.
  recorder.fail_from = 2;
  recorder.run({sound()}, false);
  ASSERT_EQ(recorder.sent.size(), 2u);
  const auto& payload = recorder.sent[0].payload;
  ASSERT_TRUE(payload.is_array());
  ASSERT_EQ(payload.size(), 24u);
  // The level 0.5 is itself the loudest so far and counts as full scale, so the byte is 0.55 · 255
  // = 140.25, cut to 140.
  for (std::size_t i = 0; i < 24; ++i) {
    EXPECT_TRUE(payload[i].is_number_unsigned());
    // Band 4 alone sounds; smoothed, its first byte is 0.55 of full scale.
    EXPECT_EQ(payload[i].get<int>(), i == 3 ? 140 : 0) << i;
  }
}

TEST(Emitter, EndsWhenTheSpectrumCannotBeSentAndLetsGoOfItsSource) {
  Recorder recorder;
  recorder.fail_from = 3;
  auto gone = std::make_shared<bool>(false);
  test::LogCapture logs;
  recorder.run({sound()}, true, {}, gone);
  EXPECT_EQ(recorder.spectra, 3);
  // The source is already gone when the run returns; nothing has to be cleaned up afterwards.
  EXPECT_TRUE(*gone);
  EXPECT_EQ(logs.messages("app_lib::audio::emitter"),
            (std::vector<std::string>{"audio tap is live", "emitting audioSpectrum frames"}));
}

TEST(Emitter, AFirstSpectrumThatFailsIsNeverAnnounced) {
  Recorder recorder;
  recorder.fail_from = 1;
  test::LogCapture logs;
  recorder.run({silence()}, false);
  EXPECT_EQ(recorder.spectra, 1);
  // The announcement waits for a spectrum that was really sent, so a run whose first one fails
  // logs nothing.
  EXPECT_EQ(logs.messages("app_lib::audio::emitter"), std::vector<std::string>{});
}

TEST(Emitter, AFailedSilenceReportChangesNothing) {
  Recorder recorder;
  recorder.fail_from = 4;
  // The refused report comes first, yet four spectra follow it: three succeed and the fourth ends
  // the run.
  recorder.silence_fails = true;
  recorder.run({sound()}, true);
  EXPECT_EQ(recorder.names(),
            (std::vector<std::string>{"audioCaptureSilent", "audioSpectrum", "audioSpectrum",
                                      "audioSpectrum", "audioSpectrum"}));
}

TEST(Emitter, ReportsSilenceOnlyWhenWatching) {
  for (bool watch : {true, false}) {
    Recorder recorder;
    recorder.fail_from = 400;
    std::vector<SpectrumFrame> frames{sound()};
    // Fills indexes 1 to 398 with silence, so the sound pushed next is the 400th frame, and its
    // refused spectrum ends the run.
    frames.resize(399, silence());
    frames.push_back(sound());
    test::LogCapture logs;
    recorder.run(frames, watch);
    std::vector<std::pair<std::size_t, bool>> reports;  // after how many spectra, what
    std::size_t spectra = 0;
    for (const auto& s : recorder.sent) {
      if (s.name == emitter::kSpectrumEvent) ++spectra;
      if (s.name == emitter::kSilenceEvent) reports.emplace_back(spectra, s.payload.get<bool>());
    }
    // Without the watch, the same frames, including the long silence, must produce no report at
    // all.
    if (!watch) {
      EXPECT_TRUE(reports.empty());
      continue;
    }
    // Live with the first frame, before its spectrum; mute with the 303rd silent frame;
    // live again with the sound after.
    EXPECT_EQ(reports,
              (std::vector<std::pair<std::size_t, bool>>{{0, false}, {303, true}, {399, false}}));
    EXPECT_EQ(logs.messages("app_lib::audio::emitter"),
              (std::vector<std::string>{"audio tap is live", "emitting audioSpectrum frames",
                                        "audio tap is mute", "audio tap is live"}));
  }
}

TEST(Emitter, AnAbortTakesEffectAtTheNextTickNotInsideAFrame) {
  auto clock = std::make_shared<TestClock>();
  std::stop_source stop;
  std::vector<std::string> sent;
  auto gone = std::make_shared<bool>(false);
  emitter::run(stop.get_token(),
               [&](std::string_view name, const Json&) -> std::expected<void, std::string> {
                 sent.emplace_back(name);
                 // The second event is the first frame's spectrum, after its live report. The
                 // request is made while that frame is being sent, and the next sleep returns
                 // false, so no second frame follows.
                 if (sent.size() == 2) stop.request_stop();
                 return {};
               },
               std::make_unique<Script>(std::vector{sound()}, gone), true, {33ms, clock});
  EXPECT_EQ(sent, (std::vector<std::string>{"audioCaptureSilent", "audioSpectrum"}));
  EXPECT_TRUE(*gone);
}

enum class Kind { sound, silence, nan, faint };

SpectrumFrame frame_of(Kind kind) {
  SpectrumFrame frame{};
  if (kind == Kind::sound) frame[0] = 1.0f;
  if (kind == Kind::nan) frame.fill(std::numeric_limits<float>::quiet_NaN());
  // A tiny but non-zero level in the top band alone: it shows that every band is looked at and
  // that no threshold above zero applies.
  if (kind == Kind::faint) frame[23] = 1e-30f;
  return frame;
}

struct WatchRow {
  std::string name;
  std::vector<std::pair<Kind, int>> runs;
  std::vector<std::pair<int, bool>> reports;  // frame index, report
  friend void PrintTo(const WatchRow& row, std::ostream* out) { *out << row.name; }
};

class Silence : public testing::TestWithParam<WatchRow> {};

TEST_P(Silence, IsReportedOnceEachWay) {
  emitter::SilenceWatch watch;
  std::vector<std::pair<int, bool>> reports;
  // Runs on across the row's runs without being reset, so reports are placed by their position in
  // the whole sequence.
  int index = 0;
  for (auto [kind, count] : GetParam().runs) {
    for (int i = 0; i < count; ++i, ++index) {
      // The condition asks whether there is a report, not what it says, so a report of false
      // (sound is back) is recorded too.
      if (auto change = watch.observe(frame_of(kind))) reports.emplace_back(index, *change);
    }
  }
  EXPECT_EQ(reports, GetParam().reports);
}

// Silence is reported with the 303rd silent frame in a row, which is index 302 when counting from
// 0. In SoundRestartsTheCount the sound at index 200 discards 200 silent frames, so the 303 that
// follow end at index 503. In ShortGapsReportNothing each gap is one frame too short, and the
// sound between them keeps the two from adding up.
INSTANTIATE_TEST_SUITE_P(
    Frames, Silence,
    testing::Values(
        WatchRow{"Silent302", {{Kind::silence, 302}}, {}},
        WatchRow{"Silent303", {{Kind::silence, 303}}, {{302, true}}},
        WatchRow{"LongSilenceOnce", {{Kind::silence, 5000}}, {{302, true}}},
        WatchRow{"FirstSoundIsLiveOnce", {{Kind::sound, 5}}, {{0, false}}},
        WatchRow{"BackAndForth",
                 {{Kind::sound, 1}, {Kind::silence, 303}, {Kind::sound, 2}},
                 {{0, false}, {303, true}, {304, false}}},
        WatchRow{"ShortGapsReportNothing",
                 {{Kind::sound, 1}, {Kind::silence, 302}, {Kind::sound, 1}, {Kind::silence, 302}},
                 {{0, false}}},
        WatchRow{"SoundRestartsTheCount",
                 {{Kind::silence, 200}, {Kind::sound, 1}, {Kind::silence, 303}},
                 {{200, false}, {503, true}}},
        WatchRow{"NotANumberIsSilent", {{Kind::nan, 303}}, {{302, true}}},
        WatchRow{"AnythingAboveZeroSounds", {{Kind::faint, 400}}, {{0, false}}}),
    [](const auto& info) { return info.param.name; });

}  // namespace
