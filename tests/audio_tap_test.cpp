// The process tap, the aggregate device over it, its IO block and the ring,
// against the simulated audio system.
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "audio/macos/process.hpp"
#include "audio/macos/stream.hpp"
#include "audio/macos/sys.hpp"
#include "audio/macos/tap.hpp"
#include "audio/ring.hpp"
#include "audio/source.hpp"
#include "support/audio_system.hpp"
#include "support/fixtures.hpp"
#include "support/log_capture.hpp"

namespace {

namespace sim = app_lib::platform::audio;
namespace sys = app_lib::audio::macos::sys;
using app_lib::audio::make_shared_ring;
using app_lib::audio::SharedRing;
using app_lib::audio::SpectrumSource;
using app_lib::audio::macos::ProcessTap;
using app_lib::audio::macos::TapStream;
using app_lib::audio::macos::process::audio_object_for;
using app_lib::runtime::Json;

// Takes the processes to be tapped. Capture looks up a process object for this initializer alone.
constexpr const char* kMixdown = "initStereoMixdownOfProcesses:";
// Takes the processes to leave out, so an empty list taps the whole system's audio.
constexpr const char* kGlobal = "initStereoGlobalTapButExcludeProcesses:";
// What destroying a finished tap adds to the call log, in order: the tap goes before the
// description it was made from. The teardown expectations below are built on this list.
const std::vector<std::string> kTapDropped = {"AudioHardwareDestroyProcessTap",
                                              "-[CATapDescription release]", "CFRelease NSString"};

// The last n calls in their order, or the whole log when it holds fewer than n. Without the min
// the start iterator would lie before begin().
std::vector<std::string> tail(const std::vector<std::string>& calls, std::size_t n) {
  return {calls.end() - static_cast<std::ptrdiff_t>(std::min(n, calls.size())), calls.end()};
}

std::vector<std::string> concat(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// A tap on Spotify's process object and a stream over it, or the first error.
struct Capture {
  // Held here as well as by the stream, so use_count() tells whether the stream let go: 2 while it
  // runs, 1 afterwards. Declared before the stream, it is also destroyed after it.
  SharedRing ring = make_shared_ring();
  // Empty when a step failed. Tests reset it to trigger the teardown at a moment of their
  // choosing.
  std::optional<TapStream> stream;
  std::string error;

  // Goes through process look-up, tap and stream in that order and keeps the text of the first tap
  // or stream failure. A process that is not found is no error here: the tap is then created with
  // an empty list.
  explicit Capture(const char* initializer = kMixdown) {
    auto process = audio_object_for("Spotify");
    std::vector<sys::AudioObjectID> processes;
    // The string_view compares the characters; comparing the two pointers would depend on where
    // the literals are stored.
    if (process && std::string_view(initializer) == kMixdown) processes.push_back(*process);
    auto tap = ProcessTap::create(initializer, processes);
    if (!tap) {
      error = tap.error();
      return;
    }
    // The tap is handed over, so from here on the stream, or its failed start, has to see to its
    // destruction.
    auto started = TapStream::start(std::move(*tap), ring);
    if (!started) {
      error = started.error();
      return;
    }
    stream.emplace(std::move(*started));
  }
  // The samples in the order they were pushed, read from slot 0 up to the write index. This holds
  // only until the ring wraps: after exactly 2048 samples the index is 0 again and the result is
  // empty. The mutex keeps the IO block from writing during the copy.
  std::vector<float> pushed() {
    std::lock_guard lock(ring->mutex);
    const auto& samples = ring->ring.samples();
    return {samples.begin(),
            samples.begin() + static_cast<std::ptrdiff_t>(ring->ring.write_index())};
  }
};

// A failure to inject, with the text, the undo calls and the source kind that must follow from it.
struct FailureRow {
  std::string name;
  // Run once for each of the two audio systems in the test, so it must be repeatable.
  std::function<void()> arrange;
  std::string error;
  // When empty, the calls are not compared at all; it does not mean that none were made.
  std::vector<std::string> undone;  // the last calls of the failed attempt
  SpectrumSource kind;              // what build_source makes of it
  friend void PrintTo(const FailureRow& row, std::ostream* out) { *out << row.name; }
};

class Failures : public testing::TestWithParam<FailureRow> {};

// The failure is staged twice. First Capture exposes the error text and the undo calls, which
// build_source does not return. Then build_source runs on a fresh system to show which kind of
// source the same failure leads to.
TEST_P(Failures, GiveTheirTextLeaveNothingAliveAndChooseTheKind) {
  const auto& row = GetParam();
  {
    test::AudioSystem audio({test::spotify()});
    row.arrange();
    Capture capture;
    EXPECT_FALSE(capture.stream);
    EXPECT_EQ(capture.error, row.error);
    if (!row.undone.empty()) {
      // Only the end of the log is compared, so calls made before the failing step do not matter
      // to the row.
      EXPECT_EQ(tail(sim::calls(), row.undone.size()), row.undone);
    }
    // The ring held by Capture must be the last reference; a block that was built and not released
    // would still own another.
    EXPECT_EQ(capture.ring.use_count(), 1) << "the ring reference was kept";
    EXPECT_EQ(sim::census(), (std::map<std::string, int>{}));
    EXPECT_EQ(sim::faults(), std::vector<std::string>{});
  }
  test::AudioSystem audio({test::spotify()});
  // The second system starts without the injected failure, so it is arranged again.
  row.arrange();
  auto built = app_lib::audio::build_source("Spotify");
  EXPECT_EQ(built.kind, row.kind);
  // Even a denied or synthetic result comes with something that supplies frames.
  EXPECT_TRUE(built.frames);
  // Dropped before the census, which then counts only what outlives the source.
  built.frames.reset();
  EXPECT_EQ(sim::census(), (std::map<std::string, int>{}));
  EXPECT_EQ(sim::faults(), std::vector<std::string>{});
}

// After a refused IO procedure there is nothing to stop and no procedure to destroy, so the undo
// starts with the block. kTapDropped has to stay defined above: objects at namespace scope are
// initialised from top to bottom within a file.
const std::vector<std::string> kProcUndone = concat(
    {"AudioDeviceCreateIOProcIDWithBlock", "_Block_release", "AudioHardwareDestroyAggregateDevice"},
    kTapDropped);
// Here the procedure exists and is destroyed first, but AudioDeviceStop is absent because the
// device never ran. The block is released before the aggregate device goes, whereas the teardown
// of a running stream releases it last.
const std::vector<std::string> kStartUndone =
    concat({"AudioDeviceStart", "AudioDeviceDestroyIOProcID", "_Block_release",
            "AudioHardwareDestroyAggregateDevice"},
           kTapDropped);

// Up to the creation of the tap a failure counts as Denied, except for a missing CATapDescription
// class, which is how a system without taps looks. Once the tap exists, failures give Synthetic.
// The rows with status 0 cover a call that reports success but yields no object: it must still
// count as failed. Core Audio's named errors are printed as decimal numbers, so
// kAudioHardwareUnknownPropertyError appears as 2003332927.
INSTANTIATE_TEST_SUITE_P(
    ProcessTapAndTapStream, Failures,
    testing::Values(
        FailureRow{"NoTapDescriptionClass",
                   [] { sim::remove_class("CATapDescription"); },
                   "CATapDescription is unavailable",
                   {},
                   SpectrumSource::Synthetic},
        FailureRow{"NoMutableArrayClass",
                   [] { sim::remove_class("NSMutableArray"); },
                   "NSMutableArray is unavailable",
                   {},
                   SpectrumSource::Denied},
        FailureRow{"NoNumberClass",
                   [] { sim::remove_class("NSNumber"); },
                   "NSNumber is unavailable",
                   {},
                   SpectrumSource::Denied},
        FailureRow{"NoList",
                   [] { sim::answer_nil("array"); },
                   "could not build the process list",
                   {},
                   SpectrumSource::Denied},
        FailureRow{"InitializerNil",
                   [] { sim::answer_nil(kMixdown); },
                   "CATapDescription could not be created",
                   {},
                   SpectrumSource::Denied},
        FailureRow{"NoUuid",
                   [] { sim::answer_nil("UUID"); },
                   "the tap description has no UUID",
                   {"-[CATapDescription release]"},
                   SpectrumSource::Denied},
        FailureRow{"NoUuidText",
                   [] { sim::answer_nil("UUIDString"); },
                   "the tap description has no UUID",
                   {"-[CATapDescription release]"},
                   SpectrumSource::Denied},
        FailureRow{
            "TapRefused",
            [] { sim::fail(sim::Call::create_process_tap, -50); },
            "AudioHardwareCreateProcessTap failed with status -50",
            {"AudioHardwareCreateProcessTap", "-[CATapDescription release]", "CFRelease NSString"},
            SpectrumSource::Denied},
        FailureRow{
            "TapWithoutId",
            [] { sim::fail(sim::Call::create_process_tap, 0); },
            "AudioHardwareCreateProcessTap failed with status 0",
            {"AudioHardwareCreateProcessTap", "-[CATapDescription release]", "CFRelease NSString"},
            SpectrumSource::Denied},
        FailureRow{
            "FormatUnreadable",
            [] { sim::fail(sim::Call::read_tap_format, sys::kAudioHardwareUnknownPropertyError); },
            "could not read the tap format: status 2003332927",
            concat({"AudioObjectGetPropertyData 'tfmt'"}, kTapDropped), SpectrumSource::Synthetic},
        FailureRow{"IntegerSamples",
                   [] {
                     // reset() takes a complete configuration, so the current one is read first
                     // and changed in one place; this keeps Spotify among the running
                     // applications.
                     auto config = sim::configuration();
                     // Packed without the float flag describes integer samples.
                     config.layout.format_flags = sys::kAudioFormatFlagIsPacked;
                     sim::reset(config);
                   },
                   "the tap delivers non-float samples",
                   concat({"AudioObjectGetPropertyData 'tfmt'"}, kTapDropped),
                   SpectrumSource::Synthetic},
        FailureRow{"AggregateRefused", [] { sim::fail(sim::Call::create_aggregate_device, -1); },
                   "AudioHardwareCreateAggregateDevice failed with status -1", kTapDropped,
                   SpectrumSource::Synthetic},
        FailureRow{"AggregateWithoutId", [] { sim::fail(sim::Call::create_aggregate_device, 0); },
                   "AudioHardwareCreateAggregateDevice failed with status 0", kTapDropped,
                   SpectrumSource::Synthetic},
        FailureRow{"IoProcRefused",
                   [] { sim::fail(sim::Call::create_io_proc, sys::kAudioHardwareBadObjectError); },
                   "AudioDeviceCreateIOProcIDWithBlock failed with status 560947818", kProcUndone,
                   SpectrumSource::Synthetic},
        FailureRow{"IoProcWithoutId", [] { sim::fail(sim::Call::create_io_proc, 0); },
                   "AudioDeviceCreateIOProcIDWithBlock failed with status 0", kProcUndone,
                   SpectrumSource::Synthetic},
        FailureRow{"DeviceDoesNotStart", [] { sim::fail(sim::Call::start_device, -10851); },
                   "AudioDeviceStart failed with status -10851", kStartUndone,
                   SpectrumSource::Synthetic}),
    [](const auto& info) { return info.param.name; });

// Compares the complete call log of a teardown, not just its end, so an extra or missing call
// fails too.
TEST(TapStream, TearsDownInOrderAndReleasesTheRing) {
  test::AudioSystem audio({test::spotify()});
  Capture capture;
  ASSERT_TRUE(capture.stream) << capture.error;
  EXPECT_EQ(capture.ring.use_count(), 2);
  // One of each object a running stream needs. The string is the one released as "CFRelease
  // NSString" when the tap is dropped.
  EXPECT_EQ(sim::census(), (std::map<std::string, int>{{"CATapDescription", 1},
                                                       {"IO procedure", 1},
                                                       {"NSString", 1},
                                                       {"aggregate device", 1},
                                                       {"block", 1},
                                                       {"process tap", 1}}));
  // Forgets the calls that built the stream, so the comparison below sees the teardown alone.
  sim::clear_calls();
  capture.stream.reset();
  // Each object goes before the one it rests on: the device stops before its procedure is
  // destroyed, and the aggregate device goes before the tap it contains. The block comes last,
  // when no procedure can call it any more, and with it goes the ring reference.
  EXPECT_EQ(sim::calls(), concat({"AudioDeviceStop", "AudioDeviceDestroyIOProcID",
                                  "AudioHardwareDestroyAggregateDevice"},
                                 concat(kTapDropped, {"_Block_release"})));
  EXPECT_EQ(capture.ring.use_count(), 1);
  EXPECT_EQ(sim::census(), (std::map<std::string, int>{}));
  EXPECT_EQ(sim::faults(), std::vector<std::string>{});
}

// A refused step must not cut the teardown short: the expected calls are the same as for a clean
// one, and the ring is still released.
TEST(TapStream, TeardownRunsToItsEndWhateverTheStatuses) {
  test::AudioSystem audio({test::spotify()});
  Capture capture;
  ASSERT_TRUE(capture.stream);
  for (auto call : {sim::Call::stop_device, sim::Call::destroy_aggregate_device,
                    sim::Call::destroy_process_tap}) {
    // Injected after the stream has started, so that only the teardown meets the failing calls.
    sim::fail(call, -1);
  }
  sim::clear_calls();
  capture.stream.reset();
  EXPECT_EQ(sim::calls(), concat({"AudioDeviceStop", "AudioDeviceDestroyIOProcID",
                                  "AudioHardwareDestroyAggregateDevice"},
                                 concat(kTapDropped, {"_Block_release"})));
  EXPECT_EQ(capture.ring.use_count(), 1);
}

// A default output device, or a way of failing to read it, and the subdevices the aggregate must
// then list.
struct OutputRow {
  std::string name;
  std::function<sim::Configuration()> world;
  // A call that answers -1 while the stream is built; empty when nothing fails.
  std::optional<sim::Call> failing;
  Json subdevices;
  friend void PrintTo(const OutputRow& row, std::ostream* out) { *out << row.name; }
};

class AggregateDescription : public testing::TestWithParam<OutputRow> {};

// The stream must start in every row, including those where no output device can be named.
TEST_P(AggregateDescription, HoldsExactlyItsPairsInOrder) {
  const auto& row = GetParam();
  test::AudioSystem audio(row.world());
  // Must come before Capture, whose constructor reads the output device.
  if (row.failing) sim::fail(*row.failing, -1);
  Capture capture;
  ASSERT_TRUE(capture.stream) << capture.error;
  auto taps = sim::taps();
  ASSERT_EQ(taps.size(), 1u);
  auto devices = sim::aggregate_devices();
  ASSERT_EQ(devices.size(), 1u);
  // The dumped texts are compared, so the pairs count in the order in which they are written. The
  // tap's UUID appears twice: as the end of the device's own uid and as the uid in the tap list,
  // which ties the device to this one tap. Json::array is spelled out because a braced list of
  // pairs would be read as an object.
  EXPECT_EQ(devices[0].description.dump(),
            Json({{"name", "Quavely Visualizer"},
                  {"uid", "fr.vantorelworks.quavely.tap." + taps[0].uuid},
                  {"private", true},
                  {"stacked", false},
                  {"taps", Json::array({{{"uid", taps[0].uuid}, {"drift", false}}})},
                  {"subdevices", row.subdevices}})
                .dump());
  EXPECT_TRUE(devices[0].running);
  capture.stream.reset();
  EXPECT_EQ(sim::census(), (std::map<std::string, int>{}));
  EXPECT_EQ(sim::faults(), std::vector<std::string>{});
}

// Manual clocking means that cycles run only when a test asks for one. An empty argument stands
// for a system without an output device, which differs from a device that has no uid.
sim::Configuration with_output(std::optional<sim::OutputDevice> output) {
  sim::Configuration config;
  config.applications = {test::spotify()};
  config.clocking = sim::Clocking::manual;
  config.default_output = std::move(output);
  return config;
}

// Only a default output whose uid can be read becomes a subdevice. The other four rows, from no
// device at all to an unreadable uid, end in the same empty list and not in an error.
INSTANTIATE_TEST_SUITE_P(
    Outputs, AggregateDescription,
    testing::Values(
        OutputRow{"DefaultOutput", [] { return with_output(sim::OutputDevice{"Speakers-7"}); },
                  std::nullopt, Json::array({{{"uid", "Speakers-7"}}})},
        OutputRow{"NoDefaultOutput", [] { return with_output(std::nullopt); }, std::nullopt,
                  Json::array()},
        OutputRow{"OutputWithoutUid", [] { return with_output(sim::OutputDevice{std::nullopt}); },
                  std::nullopt, Json::array()},
        OutputRow{"DefaultOutputUnreadable",
                  [] { return with_output(sim::OutputDevice{"Speakers-7"}); },
                  sim::Call::read_default_output, Json::array()},
        OutputRow{"UidUnreadable", [] { return with_output(sim::OutputDevice{"Speakers-7"}); },
                  sim::Call::read_device_uid, Json::array()}),
    [](const auto& info) { return info.param.name; });

// The applications that run and the process object a provider name must lead to. Each application
// is given as bundle identifier, pid and audio object id.
struct ProcessRow {
  std::string name;
  std::vector<sim::RunningApplication> running;
  // May be null, when a row needs nothing beyond its applications; the test checks before calling
  // it.
  std::function<void()> arrange;
  std::string provider;
  std::optional<sys::AudioObjectID> object;
  friend void PrintTo(const ProcessRow& row, std::ostream* out) { *out << row.name; }
};

class AudioObjectFor : public testing::TestWithParam<ProcessRow> {};

// An absent result covers both "not running" and "could not find out". The census shows that the
// strings and lists made on the way are released on each of these paths.
TEST_P(AudioObjectFor, FindsTheFirstRunningInstance) {
  const auto& row = GetParam();
  test::AudioSystem audio(row.running);
  if (row.arrange) row.arrange();
  EXPECT_EQ(audio_object_for(row.provider), row.object);
  EXPECT_EQ(sim::census(), (std::map<std::string, int>{}));
  EXPECT_EQ(sim::faults(), std::vector<std::string>{});
}

// Of two running instances the first listed wins, so Apple gives 91 and not 92. Provider names
// match exactly, including case, and an "exact:" selector finds nothing even while its application
// runs. A pid of 0 and an object id of 0 both count as not found.
INSTANTIATE_TEST_SUITE_P(
    Players, AudioObjectFor,
    testing::Values(
        ProcessRow{"Spotify", {{"com.spotify.client", 501, 77}}, nullptr, "Spotify", 77},
        ProcessRow{"Apple", {{"com.apple.Music", 502, 78}}, nullptr, "Apple", 78},
        ProcessRow{"FirstOfSeveral",
                   {{"com.apple.Music", 610, 91}, {"com.apple.Music", 611, 92}},
                   nullptr,
                   "Apple",
                   91},
        ProcessRow{"NotRunning", {{"com.apple.Music", 502, 78}}, nullptr, "Spotify", std::nullopt},
        ProcessRow{
            "OtherProvider", {{"com.spotify.client", 501, 77}}, nullptr, "Other", std::nullopt},
        ProcessRow{"ExactSelector",
                   {{"com.spotify.client", 501, 77}},
                   nullptr,
                   "exact:com.spotify.client",
                   std::nullopt},
        ProcessRow{
            "CaseMatters", {{"com.spotify.client", 501, 77}}, nullptr, "spotify", std::nullopt},
        ProcessRow{"PidZero", {{"com.spotify.client", 0, 77}}, nullptr, "Spotify", std::nullopt},
        ProcessRow{
            "NoProcessObject", {{"com.spotify.client", 501, 0}}, nullptr, "Spotify", std::nullopt},
        ProcessRow{"TranslationFails",
                   {{"com.spotify.client", 501, 77}},
                   [] { sim::fail(sim::Call::translate_pid, -1); },
                   "Spotify",
                   std::nullopt},
        ProcessRow{"NoRunningApplicationClass",
                   {{"com.spotify.client", 501, 77}},
                   [] { sim::remove_class("NSRunningApplication"); },
                   "Spotify",
                   std::nullopt},
        ProcessRow{"NoStringClass",
                   {{"com.spotify.client", 501, 77}},
                   [] { sim::remove_class("NSString"); },
                   "Spotify",
                   std::nullopt},
        ProcessRow{"NoInstanceList",
                   {{"com.spotify.client", 501, 77}},
                   [] { sim::answer_nil("runningApplicationsWithBundleIdentifier:"); },
                   "Spotify",
                   std::nullopt}),
    [](const auto& info) { return info.param.name; });

// A selector and the tap that build_source must create for it. The selector is printed in quotes
// so that the empty one remains visible in a failure message.
struct TapRow {
  std::string selector;
  std::string initializer;
  std::vector<sys::AudioObjectID> processes;
  friend void PrintTo(const TapRow& row, std::ostream* out) { *out << '"' << row.selector << '"'; }
};

class WhatIsTapped : public testing::TestWithParam<TapRow> {};

// Both players run, so a selector that ends in a global tap does so because of its form and not
// because a player is missing. The built source stays in scope, which keeps its tap alive while it
// is examined.
TEST_P(WhatIsTapped, PlayerOrAllSystemAudio) {
  const auto& row = GetParam();
  test::AudioSystem audio({{"com.spotify.client", 501, 77}, {"com.apple.Music", 502, 78}});
  auto built = app_lib::audio::build_source(row.selector);
  EXPECT_EQ(built.kind, SpectrumSource::Tap);
  auto taps = sim::taps();
  ASSERT_EQ(taps.size(), 1u);
  EXPECT_EQ(taps[0].initializer, row.initializer);
  EXPECT_EQ(taps[0].processes, row.processes);
}

// These rows are numbered by googletest and not named: a test name must be non-empty and consist
// of letters, digits and underscores, which rules out selectors with colons and the empty one.
INSTANTIATE_TEST_SUITE_P(
    Selectors, WhatIsTapped,
    testing::Values(TapRow{"Spotify", kMixdown, {77}}, TapRow{"Apple", kMixdown, {78}},
                    TapRow{"Other", kGlobal, {}}, TapRow{"exact:com.spotify.client", kGlobal, {}},
                    TapRow{"exact:com.google.Chrome:www.youtube.com", kGlobal, {}},
                    TapRow{"", kGlobal, {}}));

// Lets a list of numbers be written inside an assertion macro: within the call's parentheses its
// commas do not split the macro's arguments.
std::vector<float> floats(std::initializer_list<float> values) {
  return values;
}

// The buffers of one IO cycle and what the ring must hold afterwards.
struct BufferRow {
  std::string name;
  // An absent value means the cycle has no buffer list at all; an empty vector means a list with
  // no buffers in it.
  std::optional<std::vector<sim::RawBuffer>> buffers;
  std::size_t count;         // samples pushed
  std::vector<float> first;  // the first of them
  // Checked only where it is set; it proves that a long buffer was read to its end.
  std::optional<float> last;
  friend void PrintTo(const BufferRow& row, std::ostream* out) { *out << row.name; }
};

class IoBlock : public testing::TestWithParam<BufferRow> {};

// Each frame is reduced to the mean of its channels, so the ring receives as many samples as the
// cycle has frames. Leftover bytes too short for a float are dropped.
TEST_P(IoBlock, PushesOneMeanPerFrame) {
  const auto& row = GetParam();
  test::AudioSystem audio({test::spotify()});
  Capture capture;
  ASSERT_TRUE(capture.stream) << capture.error;
  ASSERT_TRUE(sim::run_cycle(capture.stream->aggregate_device(), row.buffers));
  auto pushed = capture.pushed();
  ASSERT_EQ(pushed.size(), row.count);
  // Stops the test before the range below could run past the end of pushed.
  ASSERT_GE(pushed.size(), row.first.size());
  EXPECT_EQ(std::vector<float>(pushed.begin(), pushed.begin() + row.first.size()), row.first);
  if (row.last) {
    EXPECT_EQ(pushed.back(), *row.last);
  }
}

// Stereo with 4096 bytes is 1024 floats or 512 frames, from (1 + 2) / 2 = 1.5 to (1023 + 1024) / 2
// = 1023.5. An incomplete last frame is divided by the samples it has, so a lone 5 stays 5. With
// several buffers the mean spans them all: (1 + 3 + 2) / 3 = 2 for a stereo buffer beside a mono
// one. The first buffer holding a whole float sets the frame count, and buffers of another length
// are ignored.
INSTANTIATE_TEST_SUITE_P(
    Layouts, IoBlock,
    testing::Values(
        // RawBuffer::bytes fills 1, 2, 3, ... so means are easy to tell apart.
        BufferRow{"InterleavedStereo4096Bytes",
                  std::vector{sim::RawBuffer::bytes(2, 4096)},
                  512,
                  {1.5f, 3.5f},
                  1023.5f},
        BufferRow{"MonoSixBytes", std::vector{sim::RawBuffer::bytes(1, 6)}, 1, {1.0f}, {}},
        BufferRow{"ThreeBytes", std::vector{sim::RawBuffer::bytes(1, 3)}, 0, {}, {}},
        BufferRow{"StereoFiveFloats",
                  std::vector{sim::RawBuffer::of(2, floats({1, 2, 3, 4, 5}))},
                  3,
                  {1.5f, 3.5f, 5.0f},
                  {}},
        BufferRow{"ThreeChannelsSevenFloats",
                  std::vector{sim::RawBuffer::of(3, floats({3, 6, 9, 1, 1, 1, -2}))},
                  3,
                  {6.0f, 1.0f, -2.0f},
                  {}},
        BufferRow{"ZeroChannelsIsMono",
                  std::vector{sim::RawBuffer::of(0, floats({4, 8}))},
                  2,
                  {4.0f, 8.0f},
                  {}},
        // Buffers of one cycle are channels of the same frames, as if interleaved.
        BufferRow{"NonInterleavedFrameByFrame",
                  std::vector{sim::RawBuffer::of(1, floats({1, 2, 3})),
                              sim::RawBuffer::of(1, floats({3, 4, 5}))},
                  3,
                  {2, 3, 4},
                  {}},
        BufferRow{"StereoStreamWithAMonoOne",
                  std::vector{sim::RawBuffer::of(2, floats({1, 3, 5, 7})),
                              sim::RawBuffer::of(1, floats({2, 9}))},
                  2,
                  {2, 7},
                  {}},
        BufferRow{"OtherLengthsLeftOut",
                  std::vector{sim::RawBuffer::of(1, floats({1, 2, 3})),
                              sim::RawBuffer::of(1, floats({100, 100})),
                              sim::RawBuffer::of(2, floats({100, 100, 100, 100})),
                              sim::RawBuffer::of(1, floats({3, 4, 5}))},
                  3,
                  {2, 3, 4},
                  {}},
        BufferRow{"FirstUsableBufferSetsTheLength",
                  std::vector{sim::RawBuffer::bytes(1, 3), sim::RawBuffer::of(1, floats({7, 9})),
                              sim::RawBuffer::of(1, floats({100})),
                              sim::RawBuffer::of(1, floats({3, 5}))},
                  2,
                  {5, 7},
                  {}},
        BufferRow{
            "NullDataSkipped",
            std::vector{sim::RawBuffer{2, 8, {1, 1}, true}, sim::RawBuffer::of(1, floats({7}))},
            1,
            {7.0f},
            {}},
        BufferRow{"NoBuffers", std::vector<sim::RawBuffer>{}, 0, {}, {}},
        BufferRow{"NoBufferList", std::nullopt, 0, {}, {}}),
    [](const auto& info) { return info.param.name; });

// The spectrum of a tap, four IO cycles of 512 frames after it started.
app_lib::audio::SpectrumFrame tap_spectrum(const sim::BufferLayout& layout,
                                           const sim::Signal& signal) {
  // Manual clocking makes the result repeatable: the ring gets exactly 4 × 512 = 2048 samples,
  // which fills it once with no silence left in it.
  sim::Configuration config;
  config.applications = {test::spotify()};
  config.clocking = sim::Clocking::manual;
  config.layout = layout;
  config.signal = signal;
  test::AudioSystem audio(config);
  auto built = app_lib::audio::build_source("Spotify");
  EXPECT_EQ(built.kind, SpectrumSource::Tap);
  const auto devices = sim::running_devices();
  EXPECT_EQ(devices.size(), 1u);
  // The loop checks for an empty list itself, because a failed EXPECT does not end the function
  // and devices[0] would then be out of range.
  for (int i = 0; i < 4 && !devices.empty(); ++i) EXPECT_TRUE(sim::run_cycle(devices[0]));
  return built.frames ? built.frames->next_frame() : app_lib::audio::SpectrumFrame{};
}

// Numbers of the bands above zero, counted from 1: a value in frame[7] is reported as band 8.
std::vector<std::size_t> lit_bands(const app_lib::audio::SpectrumFrame& frame) {
  std::vector<std::size_t> lit;
  for (std::size_t b = 0; b < frame.size(); ++b) {
    if (frame[b] > 0.0f) lit.push_back(b + 1);
  }
  return lit;
}

TEST(TapSpectrum, ASineLightsTheSameSingleBandInEitherLayout) {
  // About 258 Hz: the centre of bin 11 of 2048 at 48 kHz, in band 8 (bins 10 to 12).
  const sim::Signal sine{sim::Waveform::sine, 11 * 48000.0 / 2048, 0.5, 1};
  const auto interleaved = tap_spectrum({48000.0, 2, true, 512, std::nullopt}, sine);
  EXPECT_EQ(lit_bands(interleaved), std::vector<std::size_t>{8});
  // Separate buffers, one for each channel. Their number must not matter, because they are
  // averaged frame by frame and not appended to one another.
  for (std::uint32_t channels : {1u, 2u, 3u}) {
    const auto separate = tap_spectrum({48000.0, channels, false, 512, std::nullopt}, sine);
    EXPECT_EQ(lit_bands(separate), std::vector<std::size_t>{8}) << channels << " buffers";
    // Index 7 is band 8. The small tolerance leaves room for rounding in means over different
    // numbers of channels.
    EXPECT_NEAR(separate[7], interleaved[7], 1e-5f) << channels << " buffers";
  }
}

// The IO block must not wait for a reader: if the ring is locked, the cycle's samples are lost and
// the cycle still succeeds.
TEST(IoBlock, DropsTheCycleWhileTheRingIsBusy) {
  test::AudioSystem audio({test::spotify()});
  Capture capture;
  ASSERT_TRUE(capture.stream);
  const auto device = capture.stream->aggregate_device();
  const std::vector buffers{sim::RawBuffer::of(1, floats({1, 2, 3}))};
  {
    // Held across the whole cycle. The cycle needs a thread of its own because a std::mutex must
    // not be locked, or even tried, again by the thread that owns it.
    std::lock_guard reader(capture.ring->mutex);
    // The cycle runs on another thread, as the IO thread would, while the ring is held.
    std::thread io([&] { EXPECT_TRUE(sim::run_cycle(device, buffers)); });
    // Joined while the lock is still held. A block that waited for the mutex would hang the test
    // here.
    io.join();
    EXPECT_EQ(capture.ring->ring.write_index(), 0u);
  }
  ASSERT_TRUE(sim::run_cycle(device, buffers));
  // Exactly one set of samples: the dropped cycle is not delivered later.
  EXPECT_EQ(capture.pushed(), floats({1, 2, 3}));
}

// The benchmark takes the generation off the capture's CPU: it must not hold the IO block's.
TEST(IoBlock, ItsTimeIsCountedApartFromTheGeneratedAudio) {
  // Compares running totals of CPU time taken before and after two series of cycles, the first
  // with generated audio and the second with buffers supplied by the test.
  sim::Configuration config;
  config.applications = {test::spotify()};
  config.clocking = sim::Clocking::manual;
  config.signal = {sim::Waveform::noise, 1000.0, 0.5, 7};
  test::AudioSystem audio(config);
  Capture capture;
  ASSERT_TRUE(capture.stream) << capture.error;
  const auto device = capture.stream->aggregate_device();
  const auto start = sim::cycle_cpu();
  for (int i = 0; i < 20; ++i) ASSERT_TRUE(sim::run_cycle(device));
  const auto generated = sim::cycle_cpu();
  EXPECT_GT(generated.generation, start.generation);
  EXPECT_GT(generated.blocks, start.blocks);
  // Hand-made buffers are no generated audio, though the block still runs on them.
  const std::vector buffers{sim::RawBuffer::bytes(2, 4096)};
  for (int i = 0; i < 20; ++i) ASSERT_TRUE(sim::run_cycle(device, buffers));
  const auto handed = sim::cycle_cpu();
  // Equality is meant strictly: cycles with supplied buffers may add nothing to the generation
  // total, while the block's own total goes on growing.
  EXPECT_EQ(handed.generation, generated.generation);
  EXPECT_GT(handed.blocks, generated.blocks);
}

// Follows the ring through its first wrap. After three pushes the copy ends in 1, 2, 3 and
// everything before them is 0.
TEST(SampleRing, WrapsAfter2048AndGivesTimeOrder) {
  app_lib::audio::SampleRing ring;
  std::array<float, 2048> out{};
  for (int i = 0; i < 3; ++i) ring.push(static_cast<float>(i + 1));
  ring.copy_in_time_order(out);
  EXPECT_EQ(out[2044], 0.0f);
  EXPECT_EQ((std::vector<float>(out.end() - 3, out.end())), floats({1, 2, 3}));
  EXPECT_EQ(out[0], 0.0f) << "unwritten slots are the oldest and hold 0";

  // Adds the values 4 to 2048, which makes 2048 pushes in total and brings the write index back to
  // 0.
  for (int i = 3; i < 2048; ++i) ring.push(static_cast<float>(i + 1));
  EXPECT_EQ(ring.write_index(), 0u);
  // Overwrites slot 0, which held 1. The oldest sample is now 2, so the copy starts there and ends
  // with -1, although -1 lies first in memory.
  ring.push(-1.0f);
  EXPECT_EQ(ring.samples()[0], -1.0f);
  EXPECT_EQ(ring.write_index(), 1u);
  ring.copy_in_time_order(out);
  EXPECT_EQ(out[0], 2.0f);
  EXPECT_EQ(out[2047], -1.0f);
}

// The one test here that asks for the real-time clock and lets the simulation's own thread run the
// cycles, so it has to wait for them and lock the ring when reading.
TEST(IoThread, FeedsGeneratedAudioUntilStoppedAndNeverAfter) {
  sim::Configuration config;
  config.applications = {test::spotify()};
  config.clocking = sim::Clocking::realtime;
  // 128 frames at 48 kHz make a cycle of about 2.7 ms.
  config.layout = {48000.0, 2, false, 128, std::nullopt};
  config.signal = {sim::Waveform::sine, 1000.0, 0.5, 1};
  test::AudioSystem audio(config);
  Capture capture;
  ASSERT_TRUE(capture.stream) << capture.error;
  // Three cycles hold 384 frames, or eight periods of the 1000 Hz sine, enough to contain its
  // peak.
  ASSERT_TRUE(test::eventually([&] { return sim::aggregate_devices()[0].cycles >= 3; }));
  float loudest = 0.0f;
  // The lambda returns a copy made under the lock, so the search for the peak runs without
  // blocking the IO thread.
  for (float x : [&] {
         std::lock_guard lock(capture.ring->mutex);
         return capture.ring->ring.samples();
       }()) {
    loudest = std::max(loudest, std::abs(x));
  }
  // Averaging the two channels must leave the amplitude of 0.5 as it is.
  EXPECT_NEAR(loudest, 0.5f, 0.01f);

  capture.stream.reset();
  // The simulation still lists the device after its destruction, which is why its cycle count can
  // be read here.
  const auto cycles = sim::aggregate_devices()[0].cycles;
  // Long enough for about eleven more cycles, had the thread gone on.
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_EQ(sim::aggregate_devices()[0].cycles, cycles);
  EXPECT_EQ(capture.ring.use_count(), 1);
  EXPECT_EQ(sim::census(), (std::map<std::string, int>{}));
}

// A situation, a selector and the complete log output expected from build_source.
struct LogRow {
  std::string name;
  std::function<void()> arrange;
  std::string selector;
  std::vector<std::pair<spdlog::level::level_enum, std::string>> records;
  friend void PrintTo(const LogRow& row, std::ostream* out) { *out << row.name; }
};

class BuildSourceLogs : public testing::TestWithParam<LogRow> {};

// The whole list is compared, so a second record from the same target would fail the row as well.
TEST_P(BuildSourceLogs, SayWhatWasChosenAndWhy) {
  const auto& row = GetParam();
  test::AudioSystem audio({test::spotify()});
  // Arranged before the capture begins, so that only records from build_source are collected.
  row.arrange();
  test::LogCapture logs;
  auto built = app_lib::audio::build_source(row.selector);
  std::vector<std::pair<spdlog::level::level_enum, std::string>> records;
  for (const auto& record : logs.records()) {
    // Records of other targets are left out; they are not part of what is promised here.
    if (record.target == "app_lib::audio::macos")
      records.emplace_back(record.level, record.message);
  }
  EXPECT_EQ(records, row.records);
}

// A refused tap and a device that does not start are warnings. A player that is not running and a
// system without taps are ordinary states and logged as info. Spotify alone is running here, so
// "Apple" gives the idle message. The selector is logged as it was passed, and the rate without
// decimals.
INSTANTIATE_TEST_SUITE_P(
    Outcomes, BuildSourceLogs,
    testing::Values(
        LogRow{"Started",
               [] {},
               "Spotify",
               {{spdlog::level::info, "audio tap started on Spotify at 48000 Hz"}}},
        LogRow{
            "StartedAt44k1",
            [] {
              // As with the integer samples above, the current configuration is changed and put
              // back whole, which keeps the running application.
              auto config = sim::configuration();
              config.layout.sample_rate = 44100;
              sim::reset(config);
            },
            "exact:com.spotify.client",
            {{spdlog::level::info, "audio tap started on exact:com.spotify.client at 44100 Hz"}}},
        LogRow{"Refused",
               [] { sim::fail(sim::Call::create_process_tap, -4); },
               "Other",
               {{spdlog::level::warn,
                 "audio tap refused: AudioHardwareCreateProcessTap failed with status -4"}}},
        LogRow{"NotStarted",
               [] { sim::fail(sim::Call::start_device, 1); },
               "Spotify",
               {{spdlog::level::warn,
                 "audio tap unavailable: AudioDeviceStart failed with status 1"}}},
        LogRow{"Idle",
               [] {},
               "Apple",
               {{spdlog::level::info, "audio tap idle: Apple is not running"}}},
        LogRow{"NoTapDescription",
               [] { sim::remove_class("CATapDescription"); },
               "Spotify",
               {{spdlog::level::info, "audio tap unavailable: macOS 14.4 or later is required"}}}),
    [](const auto& info) { return info.param.name; });

// Checks the instruments the other tests rely on: an empty census or fault list means something
// only if a kept object and a double release do show up.
TEST(Simulation, CensusSeesWhatTheProgramKeepsAndReleasesTwice) {
  test::AudioSystem audio;
  auto text = sys::CFStringCreateWithCString(nullptr, "kept", sys::kCFStringEncodingUTF8);
  EXPECT_EQ(sim::census(), (std::map<std::string, int>{{"NSString", 1}}));
  sys::CFRelease(text);
  EXPECT_EQ(sim::census(), (std::map<std::string, int>{}));
  // Released twice on purpose. The simulation records a fault for it, where the real system would
  // be working on freed memory.
  sys::CFRelease(text);
  EXPECT_EQ(sim::faults(), std::vector<std::string>{"CFRelease of a released NSString"});
}

// The names go to runtime functions that read up to the first NUL, so "init\0evil:" would silently
// be taken for "init". The sv suffix keeps all 10 characters; a plain literal would lose the part
// after the NUL before the check saw it. EXPECT_DEATH runs the statement in a child process and
// matches the text against its error output.
TEST(ObjcNames, HoldingNulStopsTheProgram) {
  using namespace std::string_view_literals;
  EXPECT_DEATH(sys::selector("init\0evil:"sv), "selector name holds no NUL");
  EXPECT_DEATH(sys::class_named("NSString\0"sv), "class name holds no NUL");
}

}  // namespace
