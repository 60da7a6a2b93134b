// The polling task's life: its slot, its delays, its children and its end.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <future>
#include <mutex>

#include <gtest/gtest.h>

#include "commands/macos/init.hpp"
#include "commands/macos/scripts.hpp"
#include "commands/stop.hpp"
#include "lib/app_state.hpp"
#include "support/commands.hpp"
#include "support/log_capture.hpp"
#include "support/standin.hpp"

namespace {

namespace macos = app_lib::commands::macos;
using macos::init::PollingSettings;
using macos::scripts::NOW_PLAYING_SCRIPT;
using macos::scripts::SPOTIFY_PROVIDER_SCRIPT;
using namespace std::chrono_literals;
using app_lib::runtime::Json;

// Holds the fields the now-playing reader insists on, bundleId among them, and leaves out duration
// and position.
const char* kPlaying = R"({"name":"S","artist":"A","artwork":"","isPlaying":true,"bundleId":"x"})";

PollingSettings fast() {
  return {.first_delay = 0ms, .pause = 20ms, .script_time_limit = 10s, .clock = nullptr};
}

// An app with its state and short delays, as start-up would leave it. Every
// task it started has ended before it goes, since the tasks use it.
struct PollingApp {
  // Declared first and so destroyed last, after the task handles below.
  test::FakeApp fake;
  std::shared_ptr<app_lib::AppState> state = std::make_shared<app_lib::AppState>();
  // Guards `tasks`, as call() may run on several threads at once.
  std::mutex mutex;
  // Handles are kept here because stopping empties the slot, after which a task still winding down
  // could not be found there. The same task may be listed twice, which does no harm.
  std::vector<app_lib::runtime::TaskHandle> tasks;

  PollingApp(PollingSettings settings = fast()) {
    fake.app.state().manage(state);
    fake.app.state().manage(std::make_shared<PollingSettings>(std::move(settings)));
  }
  // Stops before it waits, since a polling task would not end by itself. The reply is ignored:
  // having nothing to stop is fine here.
  ~PollingApp() {
    (void)test::call_command(fake.app, "stop_music");
    std::lock_guard lock(mutex);
    for (auto& task : tasks) EXPECT_TRUE(test::eventually([&] { return task.is_finished(); }));
  }
  // A failed command comes back as text starting with "error: ", so a comparison with the expected
  // reply shows the reason.
  std::string call(const std::string& name, Json args = Json::object()) {
    auto reply = test::call_command(fake.app, name, std::move(args));
    if (!reply) return "error: " + reply.error();
    if (name == "init_music") {
      std::lock_guard lock(mutex);
      // The slot is read after the command has returned, when another thread may already have
      // emptied it, hence the check.
      if (auto handle = *state->music_task.lock()) tasks.push_back(*handle);
    }
    return reply->get<std::string>();
  }
};

// Stops the slot's task and waits for its thread to end, since it uses the test's locals.
std::string stop_and_wait(app_lib::runtime::TaskSlot& slot) {
  // Copied before the stop, which takes the handle out of the slot.
  std::optional<app_lib::runtime::TaskHandle> task = *slot.lock();
  auto reply = app_lib::commands::stop::stop_music(slot);
  if (task) EXPECT_TRUE(test::eventually([&] { return task->is_finished(); }));
  return reply;
}

// Standard output redirected into a pipe, fully buffered as it is for a pipe.
class CapturedStdout {
 public:
  CapturedStdout() {
    // Sends out what was printed earlier, which would otherwise end up in the pipe.
    std::fflush(stdout);
    // With full buffering a line stays inside the process until someone flushes it, so text() sees
    // only what the code under test flushed itself.
    std::setvbuf(stdout, nullptr, _IOFBF, BUFSIZ);
    int fds[2];
    // Non-blocking, so that text() gets an error from an empty pipe and returns instead of
    // waiting.
    EXPECT_EQ(::pipe2(fds, O_NONBLOCK), 0);
    read_ = fds[0];
    saved_ = ::dup(STDOUT_FILENO);
    ::dup2(fds[1], STDOUT_FILENO);
    ::close(fds[1]);
  }
  // What reached the pipe, without flushing on the reader's side.
  std::string text() {
    // Reading drains the pipe: each call returns only what has arrived since the one before.
    std::string out;
    char buffer[256];
    for (ssize_t n; (n = ::read(read_, buffer, sizeof buffer)) > 0;) out.append(buffer, n);
    return out;
  }
  ~CapturedStdout() {
    // Flushed while the pipe is still in place, so that leftovers do not reach the real output.
    std::fflush(stdout);
    ::dup2(saved_, STDOUT_FILENO);
    ::close(saved_);
    ::close(read_);
    std::setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);
  }

 private:
  int read_ = -1, saved_ = -1;
};

TEST(InitMusic, TwoCallsAtOnceStartOneTask) {
  test::StandIns standins;
  PollingApp app;
  // Repeated to give the race more than one chance; each round leaves the slot empty for the next.
  for (int round = 0; round < 3; ++round) {
    auto first = std::async(std::launch::async, [&] {
      return app.call("init_music", {{"provider", "Spotify"}});
    });
    auto second = std::async(std::launch::async, [&] {
      return app.call("init_music", {{"provider", "Apple"}});
    });
    // Either call may win, so the replies are compared without regard to order: one of each,
    // whichever thread got it.
    std::multiset<std::string> replies = {first.get(), second.get()};
    EXPECT_EQ(replies, (std::multiset<std::string>{"Task started.", "Task is already running."}));
    EXPECT_EQ(app.call("stop_music"), "Task stopped.");
    // The first stop must have emptied the slot, and no second task may be left in it.
    EXPECT_EQ(app.call("stop_music"), "No task was running.");
  }
}

TEST(InitMusic, SendsEachTrackOfEveryCycleToAllWindows) {
  test::StandIns standins;
  standins.on_script(
      "osascript", SPOTIFY_PROVIDER_SCRIPT,
      {test::prints(
          R"({"name":"\"S\"","artist":"A","artwork":"u","isPlaying":true,"position":1,"duration":2})")});
  PollingApp app;
  EXPECT_EQ(app.call("init_music", {{"provider", "Spotify"}}), "Task started.");
  // The answer is the same every time, so three events show that an unchanged track is sent again
  // in each cycle.
  ASSERT_TRUE(test::eventually([&] { return app.fake.windows.events("listenMusic").size() >= 3; }));
  auto events = app.fake.windows.events("listenMusic");
  for (const auto& e : events) {
    // The script's name is "S" with quotes around it, and the title arrives without them. The
    // whole numbers 1 and 2 come out as 1.0 and 2.0.
    EXPECT_EQ(
        e.payload,
        R"({"artist":"A","duration":2.0,"is_playing":true,"position":1.0,"thumbnail":"u","title":"S"})");
    EXPECT_EQ(e.label, "");
  }
}

TEST(StopMusic, WritesItsLineThroughAPipeAtOnce) {
  test::StandIns standins;
  PollingApp app;
  ASSERT_EQ(app.call("init_music", {{"provider", "Spotify"}}), "Task started.");
  app_lib::AppState& state = *app.state;
  // Opened after the task has started and closed before `app` goes, so the pipe covers only the
  // two stops below.
  CapturedStdout out;
  EXPECT_EQ(app_lib::commands::stop::stop_music(state.music_task), "Task stopped.");
  // stop_music must have flushed the line itself, as nothing here does.
  EXPECT_EQ(out.text(), "stop music\n");
  EXPECT_EQ(app_lib::commands::stop::stop_music(state.music_task), "No task was running.");
  EXPECT_EQ(out.text(), "");
}

TEST(StopMusic, RepliesAtOnceAndTheAbortedChildRunsToItsEndAndIsReaped) {
  test::StandIns standins;
  test::TempDir marks;
  const auto finished = marks.path() / "finished";
  // The file is the sign that the child ran to its end: it appears only after the sleep of 1500
  // ms.
  int rule = standins.on_script("swift", NOW_PLAYING_SCRIPT,
                                {test::prints(kPlaying).with_sleep(1500).with_touch(finished)});
  PollingApp app;
  ASSERT_EQ(app.call("init_music", {{"provider", "Other"}}), "Task started.");
  // Without this wait the stop could come before the child exists, and the test would show nothing
  // about it.
  ASSERT_TRUE(test::eventually([&] { return standins.calls(rule).size() == 1; }));
  const int pid = standins.calls(rule)[0].pid;

  auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(app.call("stop_music"), "Task stopped.");
  // Far less than the child's own run: the reply did not wait for it.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 1s);
  // The child was still at work when the reply came.
  EXPECT_FALSE(std::filesystem::exists(finished));

  ASSERT_TRUE(test::eventually([&] { return std::filesystem::exists(finished); }));
  EXPECT_TRUE(test::eventually([&] { return test::reaped(pid); }));
  // The aborted cycle's answer is dropped, though the child did print a track.
  EXPECT_TRUE(app.fake.windows.events("listenMusic").empty());
  EXPECT_EQ(standins.calls(rule).size(), 1u);
}

TEST(PollingTask, AScriptThatNeverEndsIsKilledAtTheLimitAndPollingGoesOn) {
  test::StandIns standins;
  // The first run hangs and a later one answers, so an event can come only once the hanging script
  // has been given up.
  int rule =
      standins.on_script("swift", NOW_PLAYING_SCRIPT, {test::hangs(), test::prints(kPlaying)});
  test::LogCapture logs;
  // Long enough for the stand-in to start and record its call, even sanitized on a busy machine.
  PollingApp app({.first_delay = 0ms, .pause = 20ms, .script_time_limit = 2s, .clock = nullptr});
  ASSERT_EQ(app.call("init_music", {{"provider", "Other"}}), "Task started.");
  // Waits up to 15 seconds, as the limit of two seconds has to pass before the second run begins.
  ASSERT_TRUE(
      test::eventually([&] { return !app.fake.windows.events("listenMusic").empty(); }, 15.0));
  auto calls = standins.calls(rule);
  ASSERT_GE(calls.size(), 2u);
  // Killing is not enough: the child must also be waited for, or it would remain as a zombie.
  EXPECT_TRUE(test::eventually([&] { return test::reaped(calls[0].pid); }));
  auto warnings = logs.messages("app_lib::commands::macos::media_remote");
  ASSERT_FALSE(warnings.empty());
  EXPECT_EQ(warnings[0],
            "media_remote: swift failed: `swift` did not end within 2000 ms and was killed");
}

TEST(PollingTask, AnAnswerNestedPastTheLimitIsAFailedReadAndPollingGoesOn) {
  test::StandIns standins;
  const std::string deep = R"({"name":)" + test::nested_arrays(100000) + R"(,"artist":"a"})";
  int rule = standins.on_script(
      "osascript", SPOTIFY_PROVIDER_SCRIPT,
      {test::prints(deep),
       test::prints(R"({"name":"S","artist":"A","artwork":"","isPlaying":true})")});
  test::LogCapture logs;
  PollingApp app;
  ASSERT_EQ(app.call("init_music", {{"provider", "Spotify"}}), "Task started.");
  ASSERT_TRUE(test::eventually([&] { return !app.fake.windows.events("listenMusic").empty(); }));
  // The failed read and at least one after it.
  EXPECT_GE(standins.calls(rule).size(), 2u);
  auto errors = logs.messages("app_lib::commands::macos::script_controller");
  ASSERT_FALSE(errors.empty());
  EXPECT_EQ(errors[0], "nested deeper than 256 levels");
  EXPECT_EQ(Json::parse(app.fake.windows.events("listenMusic")[0].payload)["title"], Json("S"));
  // The slot is still held by the task that met the bad answer.
  EXPECT_EQ(app.call("init_music", {{"provider", "Spotify"}}), "Task is already running.");
}

TEST(PollingTask, ATaskWhoseEventCannotBeSentEndsButKeepsItsSlot) {
  test::StandIns standins;
  int rule = standins.on_script("swift", NOW_PLAYING_SCRIPT, {test::prints(kPlaying)});
  app_lib::runtime::TaskSlot slot;
  // Atomic because `refuse` runs on the task's thread while the test reads the count.
  std::atomic_int sent{0};
  auto refuse = [&](const Json&) -> std::expected<void, std::string> {
    ++sent;
    return std::unexpected(std::string("no window can take it"));
  };
  EXPECT_EQ(macos::init::init_music(slot, "Other", refuse, fast()), "Task started.");
  // value() would throw on an empty slot, so this also shows that the finished task's handle is
  // still there.
  ASSERT_TRUE(test::eventually([&] { return slot.lock()->value().is_finished(); }));
  // A refused event is not tried again, and no further cycle follows it.
  EXPECT_EQ(sent.load(), 1);
  EXPECT_EQ(standins.calls(rule).size(), 1u);

  // A slot counts as taken while it holds a handle, whether or not the task still runs. Only
  // stop_music frees it, and it answers "Task stopped." for a finished task too.
  EXPECT_EQ(macos::init::init_music(slot, "Other", refuse, fast()), "Task is already running.");
  EXPECT_EQ(stop_and_wait(slot), "Task stopped.");
  EXPECT_EQ(macos::init::init_music(slot, "Other", refuse, fast()), "Task started.");
  EXPECT_EQ(stop_and_wait(slot), "Task stopped.");
}

// A clock whose sleeps pass at once, each recorded as the delay it was asked for.
class RecordingClock final : public app_lib::runtime::Clock {
 public:
  // The timeline and its mutex belong to the test, whose own events go into the same list; that
  // gives sleeps and events one common order. Both must outlive the clock.
  explicit RecordingClock(std::vector<std::string>& timeline, std::mutex& mutex)
      : timeline_(timeline), mutex_(mutex) {}
  // Real time plus all that was skipped, so work done between two sleeps still counts as time
  // passing.
  app_lib::runtime::TimePoint now() override {
    std::lock_guard lock(mutex_);
    return std::chrono::steady_clock::now() + skipped_;
  }
  bool sleep_until(std::stop_token stop, app_lib::runtime::TimePoint deadline) override {
    // Worked out before the lock is taken: now() locks the same mutex, which is not recursive, so
    // the other order would deadlock.
    auto asked = deadline - now();
    // With 2499.99 ms asked for, 2499990 microseconds plus 5000, divided by 10000, gives 250,
    // which is recorded as "sleep 2500 ms".
    std::lock_guard lock(mutex_);
    // Rounded to 10 ms: the few microseconds between asking and recording are no part of it.
    timeline_.push_back(
        "sleep " +
        std::to_string(
            (std::chrono::duration_cast<std::chrono::microseconds>(asked).count() + 5000) / 10000 *
            10) +
        " ms");
    // Moves now() on to the deadline, as a real sleep would have done.
    skipped_ += asked;
    return !stop.stop_requested();
  }

 private:
  std::vector<std::string>& timeline_;
  std::mutex& mutex_;
  app_lib::runtime::Duration skipped_{};
};

TEST(PollingTask, WaitsOneSecondFirstThenTwoAndAHalfAfterEachCycleEnds) {
  test::StandIns standins;
  // Each cycle takes a while: the pause must still be whole after it.
  standins.on_script("swift", NOW_PLAYING_SCRIPT, {test::prints(kPlaying).with_sleep(200)});
  std::vector<std::string> timeline;
  std::mutex mutex;
  PollingSettings settings;  // the real delays, on a clock that skips them
  settings.clock = std::make_shared<RecordingClock>(timeline, mutex);
  app_lib::runtime::TaskSlot slot;
  auto emit = [&](const Json&) -> std::expected<void, std::string> {
    std::lock_guard lock(mutex);
    timeline.push_back("event");
    // The third event is refused, which ends the task and so keeps the timeline finite.
    if (std::count(timeline.begin(), timeline.end(), "event") == 3) {
      return std::unexpected(std::string("enough"));
    }
    return {};
  };
  macos::init::init_music(slot, "Other", emit, settings);
  ASSERT_TRUE(test::eventually([&] { return slot.lock()->value().is_finished(); }, 10));
  std::lock_guard lock(mutex);
  // Had the pause been counted from the start of a cycle, the script's 200 ms would be missing and
  // the entries would read about 2300 ms. No sleep follows the last event, because its refusal
  // ended the task.
  EXPECT_EQ(timeline, (std::vector<std::string>{"sleep 1000 ms", "event", "sleep 2500 ms", "event",
                                                "sleep 2500 ms", "event"}));
}

TEST(PollingTask, ASelectorThatFollowsNothingKeepsTheTaskRunningWithoutEvents) {
  test::StandIns standins;
  // The template is nothing but a placeholder, so it fits whatever script is run; any call at all
  // would be answered and recorded.
  standins.on_template("osascript", "__ANY__", {test::prints(kPlaying)});
  standins.on_template("swift", "__ANY__", {test::prints(kPlaying)});
  std::vector<std::string> timeline;
  std::mutex mutex;
  PollingSettings settings;
  settings.clock = std::make_shared<RecordingClock>(timeline, mutex);
  app_lib::runtime::TaskSlot slot;
  std::atomic_int sent{0};
  auto emit = [&](const Json&) -> std::expected<void, std::string> {
    ++sent;
    return {};
  };
  macos::init::init_music(slot, "spotify", emit, settings);
  // The sleeps pass at once, so fifty entries, far more than a minute on this clock, come quickly.
  // Events are not put in this list, only sleeps.
  ASSERT_TRUE(test::eventually([&] {
    std::lock_guard lock(mutex);
    return timeline.size() >= 50;
  }));
  EXPECT_FALSE(slot.lock()->value().is_finished());
  // Waits for the thread as well, since `emit` and the clock refer to locals of this test and the
  // count must be final before it is checked.
  EXPECT_EQ(stop_and_wait(slot), "Task stopped.");
  EXPECT_EQ(sent.load(), 0);
  EXPECT_TRUE(standins.calls().empty());
}

}  // namespace
