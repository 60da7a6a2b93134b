// The three audio commands through the program's dispatcher, over the
// simulated audio system.
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "audio/emitter.hpp"
#include "commands/macos/audio_permission.hpp"
#include "lib/app_state.hpp"
#include "support/audio_system.hpp"
#include "support/commands.hpp"
#include "support/fixtures.hpp"
#include "support/log_capture.hpp"

namespace {

namespace sim = app_lib::platform::audio;
using namespace std::chrono_literals;
using app_lib::runtime::Json;

// An app as start-up leaves it, with a fast emitter. Its emitter has ended
// before the app goes, since the task sends through it.
struct CaptureApp {
  test::FakeApp fake;
  std::shared_ptr<app_lib::AppState> state = std::make_shared<app_lib::AppState>();

  // Both objects have to be managed before a command runs. The 1 ms interval lets the tests below
  // wait for hundreds of frames in little time.
  CaptureApp() {
    fake.app.state().manage(state);
    fake.app.state().manage(std::make_shared<app_lib::audio::emitter::Settings>(
        app_lib::audio::emitter::Settings{1ms, nullptr}));
  }
  // The body runs before any member is destroyed, so the stop still finds the app and its state.
  // Stopping when nothing runs is harmless, so tests may stop the capture themselves first.
  ~CaptureApp() { (void)call("stop_audio_capture"); }

  // Flattens a reply to one string for comparison: text comes back without quotes, other JSON as
  // its dump, so a null reply reads "null", and a failure gets the prefix "error: ".
  std::string call(const std::string& name, Json args = Json::object()) {
    auto reply = test::call_command(fake.app, name, std::move(args));
    if (!reply) return "error: " + reply.error();
    return reply->is_string() ? reply->get<std::string>() : reply->dump();
  }
  std::string start(const std::string& provider) {
    return call("start_audio_capture", {{"provider", provider}});
  }
  // The handle is copied while the temporary lock is still held. The copy lets a test ask whether
  // a task has finished after a later command has emptied or refilled the slot.
  std::optional<app_lib::runtime::TaskHandle> task() { return *state->audio_task.lock(); }
  std::size_t count(const std::string& event) { return fake.windows.events(event).size(); }
};

// A call that was not made gives calls.size(), which ranks it after every call that was.
std::ptrdiff_t position(const std::vector<std::string>& calls, const std::string& call) {
  return std::find(calls.begin(), calls.end(), call) - calls.begin();
}

TEST(StartAudioCapture, ASecondStartEndsTheFirstTapBeforeBuildingTheNext) {
  test::AudioSystem audio({test::spotify()});
  CaptureApp app;
  ASSERT_EQ(app.start("Spotify"), "tap");
  auto first = app.task();
  ASSERT_TRUE(first);
  // Drops the first start's calls; otherwise the search for AudioHardwareCreateProcessTap would
  // find the first tap's creation and the order check would fail.
  sim::clear_calls();
  ASSERT_EQ(app.start("Other"), "tap");
  // Checked as soon as the second start returns, with no waiting: a start has to see the previous
  // emitter out before it replies.
  EXPECT_TRUE(first->is_finished()) << "the first emitter still runs";

  auto calls = sim::calls();
  // Releasing the block serves as the end of the teardown: the old tap must be destroyed before
  // it, and the new tap created after it.
  auto torn_down = position(calls, "_Block_release");
  EXPECT_LT(position(calls, "AudioHardwareDestroyProcessTap"), torn_down);
  EXPECT_LT(torn_down, position(calls, "AudioHardwareCreateProcessTap"));
  auto taps = sim::taps();
  ASSERT_EQ(taps.size(), 2u);
  EXPECT_FALSE(taps[0].alive);
  EXPECT_TRUE(taps[1].alive);
  EXPECT_EQ(taps[1].initializer, "initStereoGlobalTapButExcludeProcesses:");
  EXPECT_EQ(sim::running_devices().size(), 1u);
}

TEST(StartAudioCapture, IdleWhenThePlayerIsNotRunningStopsTheEmitterAndLeavesTheSlotEmpty) {
  test::AudioSystem audio({test::spotify()});
  CaptureApp app;
  ASSERT_EQ(app.start("Spotify"), "tap");
  auto running = app.task();
  // Waits until frames really flow, so that the unchanged count further down shows an emitter that
  // stopped and not one that had yet to begin.
  ASSERT_TRUE(test::eventually([&] { return app.count("audioSpectrum") > 0; }));
  // Installed after the first start, so it holds the messages of the second one alone.
  test::LogCapture logs;
  EXPECT_EQ(app.start("Apple"), "idle");
  EXPECT_FALSE(app.task());
  EXPECT_TRUE(running->is_finished());
  const auto sent = app.count("audioSpectrum");
  // At one frame per millisecond, an emitter still alive would have ample time to send more.
  std::this_thread::sleep_for(30ms);
  EXPECT_EQ(app.count("audioSpectrum"), sent);
  EXPECT_EQ(sim::census(), (std::map<std::string, int>{}));
  EXPECT_EQ(logs.messages("app_lib::commands::audio::start"),
            std::vector<std::string>{"start_audio_capture requested for Apple"});
  EXPECT_EQ(logs.messages("app_lib::audio::macos"),
            std::vector<std::string>{"audio tap idle: Apple is not running"});
}

struct KindRow {
  std::string name;
  // Runs once the simulated system exists and before the start, so an injected failure is in place
  // when the command makes that call.
  std::function<void()> arrange;
  std::string provider;
  std::string reply;
  bool watched;  // whether silence is reported
  friend void PrintTo(const KindRow& row, std::ostream* out) { *out << row.name; }
};

class Replies : public testing::TestWithParam<KindRow> {};

// The world plays nothing: a watched tap reports silence after 302 quiet frames.
TEST_P(Replies, NameTheSourceAndOnlyATapIsWatched) {
  const auto& row = GetParam();
  test::AudioSystem audio({test::spotify()});
  row.arrange();
  CaptureApp app;
  ASSERT_EQ(app.start(row.provider), row.reply);
  // Goes 18 frames past the point where silence is due, so a report that is missing, late or
  // repeated would show. All three sources must send spectra, the denied one too.
  ASSERT_TRUE(test::eventually([&] { return app.count("audioSpectrum") >= 320; }));
  // Stopping first ends the emitter, so the list of events no longer grows while it is read.
  ASSERT_EQ(app.call("stop_audio_capture"), "null");
  std::vector<std::pair<std::size_t, std::string>> reports;
  std::size_t spectra = 0;
  for (const auto& event : app.fake.windows.events()) {
    if (event.name == "audioSpectrum") ++spectra;
    // Pairs each report with the number of spectra sent before it. The 303rd silent frame triggers
    // the report ahead of its own spectrum, hence 302.
    if (event.name == "audioCaptureSilent") reports.emplace_back(spectra, event.payload);
  }
  if (row.watched) {
    EXPECT_EQ(reports, (std::vector<std::pair<std::size_t, std::string>>{{302, "true"}}));
  } else {
    EXPECT_EQ(reports, (std::vector<std::pair<std::size_t, std::string>>{}));
  }
  // Holds for the failing rows as well: whatever was created before the failed call must be
  // released again.
  EXPECT_EQ(sim::census(), (std::map<std::string, int>{}));
}

// The call that fails picks the fallback: a refused tap is answered with "denied", while a tap
// whose device will not start is answered with "synthetic".
INSTANTIATE_TEST_SUITE_P(
    Sources, Replies,
    testing::Values(KindRow{"Tap", [] {}, "Spotify", "tap", true},
                    KindRow{"Denied", [] { sim::fail(sim::Call::create_process_tap, -1); },
                            "Spotify", "denied", false},
                    KindRow{"Synthetic", [] { sim::fail(sim::Call::start_device, -1); }, "Other",
                            "synthetic", false}),
    [](const auto& info) { return info.param.name; });

TEST(StartAudioCapture, ATapThatHearsSoundReportsLive) {
  sim::Configuration config;
  config.applications = {test::spotify()};
  config.signal = {sim::Waveform::noise, 0, 0.5, 7};
  test::AudioSystem audio(config);
  CaptureApp app;
  ASSERT_EQ(app.start("Spotify"), "tap");
  ASSERT_TRUE(test::eventually([&] { return app.count("audioCaptureSilent") > 0; }));
  // The payload says whether the tap is silent, so "false" means that sound is heard. The first
  // report is the one that counts, since a mute report may not come before it.
  EXPECT_EQ(app.fake.windows.events("audioCaptureSilent")[0].payload, "false");
}

TEST(StopAudioCapture, EndsTheEmitterAndEverythingItHeld) {
  test::AudioSystem audio({test::spotify()});
  CaptureApp app;
  // A stop with nothing running succeeds with the same reply as one that ends a capture.
  EXPECT_EQ(app.call("stop_audio_capture"), "null");
  ASSERT_EQ(app.start("Spotify"), "tap");
  auto running = app.task();
  ASSERT_TRUE(running);
  EXPECT_EQ(app.call("stop_audio_capture"), "null");
  EXPECT_TRUE(running->is_finished());
  EXPECT_FALSE(app.task());
  EXPECT_EQ(sim::census(), (std::map<std::string, int>{}));
  EXPECT_EQ(sim::faults(), std::vector<std::string>{});
}

TEST(AudioCommands, RacingStartsAndStopsLeaveAtMostOneCapture) {
  test::AudioSystem audio({test::spotify()});
  CaptureApp app;
  std::vector<std::thread> callers;
  for (int i = 0; i < 12; ++i) {
    callers.emplace_back([&, i] {
      // Of the twelve callers, 2, 5, 8 and 11 stop; the other eight start, four with each
      // provider.
      if (i % 3 == 2) {
        (void)app.call("stop_audio_capture");
      } else {
        (void)app.start(i % 2 ? "Other" : "Spotify");
      }
    });
  }
  for (auto& caller : callers) caller.join();
  auto live = sim::census();
  // The threads' order is not fixed, so a capture may or may not be left. The slot and the
  // simulated system have to agree: a filled slot means one device and one tap, an empty one means
  // nothing alive.
  if (app.task()) {
    // Indexing a key that the map lacks yields 0, so a missing device fails the check instead of
    // throwing.
    EXPECT_EQ(live["aggregate device"], 1);
    EXPECT_EQ(live["process tap"], 1);
  } else {
    EXPECT_EQ(live, (std::map<std::string, int>{}));
  }
  EXPECT_EQ(app.call("stop_audio_capture"), "null");
  EXPECT_EQ(sim::census(), (std::map<std::string, int>{}));
  EXPECT_EQ(sim::faults(), std::vector<std::string>{});
}

TEST(StartAudioCapture, RequiresItsProviderText) {
  // No simulated audio system is set up: the missing argument has to be reported without one.
  CaptureApp app;
  EXPECT_EQ(app.call("start_audio_capture"),
            "error: invalid args `provider` for command `start_audio_capture`: command "
            "start_audio_capture missing required key provider");
}

// A stand-in `open`, alone on PATH, that records its arguments.
class OpenStandIn {
 public:
  // The script writes one argument per line before it runs `body`, so the arguments are on disk
  // even when the body kills the shell. The interpreter and the output file have absolute paths
  // and the shell supplies printf, so it works with nothing else on PATH.
  explicit OpenStandIn(const std::string& body, mode_t mode = 0755) {
    test::write_file(dir_.path() / "open", "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" +
                                               (dir_.path() / "args").string() + "'\n" + body +
                                               "\n");
    ::chmod((dir_.path() / "open").c_str(), mode);
  }
  std::string args() const { return test::read_file(dir_.path() / "args"); }

 private:
  // Must stay above path_, whose initializer reads the directory's path. Destruction runs the
  // other way, so path_ goes while the directory still exists.
  test::TempDir dir_;
  test::ScopedEnv path_{"PATH", dir_.path().string()};
};

struct OpenRow {
  std::string name;
  std::optional<std::string> body;  // none: no `open` at all
  mode_t mode;
  std::string reply;
  friend void PrintTo(const OpenRow& row, std::ostream* out) { *out << row.name; }
};

class OpenSettings : public testing::TestWithParam<OpenRow> {};

TEST_P(OpenSettings, RunsOpenWithThePaneAndReportsItsFailure) {
  const auto& row = GetParam();
  std::optional<OpenStandIn> open;
  // These optionals live to the end of the test, which keeps PATH in place during the command.
  // `path` comes after `empty` so that it is destroyed first.
  std::optional<test::TempDir> empty;
  std::optional<test::ScopedEnv> path;
  if (row.body) {
    open.emplace(*row.body, row.mode);
  } else {
    empty.emplace();
    path.emplace("PATH", empty->path().string());
  }
  CaptureApp app;
  EXPECT_EQ(app.call("open_audio_capture_settings"), row.reply);
  // A script that is absent or not executable has not run and has left no arguments to read.
  if (row.body && row.mode == 0755) {
    EXPECT_EQ(open->args(),
              "x-apple.systempreferences:com.apple.preference.security?Privacy_AudioCapture\n");
  }
}

// A non-zero exit and a death by signal (`$$` is the script's own shell) give the same message.
// Failing to launch at all gives another, with the system's error: 2 for no such file, 13 for a
// missing execute bit.
INSTANTIATE_TEST_SUITE_P(
    Outcomes, OpenSettings,
    testing::Values(
        OpenRow{"Opens", "exit 0", 0755, "null"},
        OpenRow{"Refuses", "exit 1", 0755, "error: System Settings refused to open"},
        OpenRow{"Dies", "kill -9 $$", 0755, "error: System Settings refused to open"},
        OpenRow{"Missing", std::nullopt, 0,
                "error: could not open System Settings: No such file or directory (os error 2)"},
        OpenRow{"NotRunnable", "exit 0", 0644,
                "error: could not open System Settings: Permission denied (os error 13)"}),
    [](const auto& info) { return info.param.name; });

}  // namespace
