#include <algorithm>
#include <atomic>
#include <barrier>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "runtime/child_process.hpp"
#include "runtime/sleep.hpp"
#include "runtime/task.hpp"
#include "support/fixtures.hpp"
#include "support/standin.hpp"

namespace {

using namespace std::chrono_literals;
using app_lib::runtime::ProcessError;

std::expected<app_lib::runtime::ProcessOutput, ProcessError> sh(
    const std::string& script, std::stop_token stop = {},
    app_lib::runtime::Duration time_limit = app_lib::runtime::kChildTimeLimit) {
  std::vector<std::string> args = {"-c", script};
  return app_lib::runtime::run_process("sh", args, stop, time_limit);
}

// A shell script that first writes its process id (its group's, too) to `file`.
std::string recording_pid(const std::filesystem::path& file, const std::string& script) {
  return "echo $$ > '" + file.string() + ".tmp'; mv '" + file.string() + ".tmp' '" + file.string() +
         "'; " + script;
}

int recorded_pid(const std::filesystem::path& file) {
  if (!test::eventually([&] { return std::filesystem::exists(file); })) return -1;
  return std::stoi(test::read_file(file));
}

// No process is left in the group: the child and all it started there are gone.
bool group_gone(int pgid) {
  return ::kill(-pgid, 0) != 0 && errno == ESRCH;
}

int threads_of_this_process() {
  return static_cast<int>(std::distance(std::filesystem::directory_iterator("/proc/self/task"),
                                        std::filesystem::directory_iterator()));
}

// Children of this process, and how many of them are zombies.
std::pair<int, int> children() {
  int all = 0, zombies = 0;
  DIR* proc = ::opendir("/proc");
  while (dirent* entry = ::readdir(proc)) {
    std::ifstream stat(std::string("/proc/") + entry->d_name + "/stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    auto close = line.rfind(')');
    if (close == std::string::npos) continue;
    char state = 0;
    int ppid = 0;
    if (std::sscanf(line.c_str() + close + 1, " %c %d", &state, &ppid) != 2) continue;
    if (ppid != ::getpid()) continue;
    ++all;
    if (state == 'Z') ++zombies;
  }
  ::closedir(proc);
  return {all, zombies};
}

TEST(Sleep, EndsAtOnceWhenTheTaskIsAborted) {
  std::atomic<bool> completed{true};
  auto task = app_lib::runtime::spawn(
      [&](std::stop_token stop) { completed = app_lib::runtime::sleep_for(stop, 1h); });
  task.abort();
  ASSERT_TRUE(test::eventually([&] { return task.is_finished(); }));
  EXPECT_FALSE(completed);
}

TEST(Sleep, CompletesWhenNotStopped) {
  std::stop_source source;
  EXPECT_TRUE(app_lib::runtime::sleep_for(source.get_token(), 1ms));
  source.request_stop();
  EXPECT_FALSE(app_lib::runtime::sleep_for(source.get_token(), 1ms));
}

// A thread keeps one waiter for all its sleeps: each wakes on its own stop only,
// whichever thread asks for it, and a token that can never stop just sleeps.
TEST(Sleep, EachSleepOfAThreadWakesOnItsOwnStop) {
  std::stop_source first, second;
  std::atomic<int> stage{0};
  std::atomic<bool> first_done{true}, second_done{true};
  std::thread sleeper([&] {
    first_done = app_lib::runtime::sleep_for(first.get_token(), 1h);
    stage = 1;
    second_done = app_lib::runtime::sleep_for(second.get_token(), 1h);
    stage = 2;
  });
  first.request_stop();
  ASSERT_TRUE(test::eventually([&] { return stage == 1; }));
  // The first stop's callback is gone with its sleep: asking it again wakes nothing.
  first.request_stop();
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(stage, 1);
  second.request_stop();
  ASSERT_TRUE(test::eventually([&] { return stage == 2; }));
  sleeper.join();
  EXPECT_FALSE(first_done);
  EXPECT_FALSE(second_done);
  EXPECT_TRUE(app_lib::runtime::sleep_for(std::stop_token{}, 1ms));
}

std::chrono::nanoseconds thread_cpu() {
  timespec now{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

// Whatever the deadline, a sleep that nothing stops returns true at its time,
// never before; one already stopped returns false at once, even with no end in sight.
TEST(Sleep, KeepsToItsDeadlineAndReturnsAtOnceWhenStoppedBefore) {
  using app_lib::runtime::TimePoint;
  const auto now = std::chrono::steady_clock::now();
  const struct {
    std::string name;
    TimePoint deadline;
    bool stopped_before;
  } cases[] = {
      {"long past", TimePoint::min(), false},
      {"the clock's start", TimePoint{}, false},
      {"just past", now - 1ms, false},
      {"soon", now + 15ms, false},
      {"later", now + 100ms, false},
      {"stopped before, never due", TimePoint::max(), true},
      {"stopped before, long past", TimePoint::min(), true},
  };
  for (const auto& c : cases) {
    std::stop_source source;
    if (c.stopped_before) source.request_stop();
    const auto cpu_before = thread_cpu();
    EXPECT_EQ(app_lib::runtime::sleep_until(source.get_token(), c.deadline), !c.stopped_before)
        << c.name;
    // It waits in the kernel: a wait that came back at once and went round again
    // would burn the whole time.
    EXPECT_LT(thread_cpu() - cpu_before, 25ms) << c.name;
    if (!c.stopped_before) {
      const auto woke = std::chrono::steady_clock::now();
      EXPECT_GE(woke, c.deadline) << c.name;
      // Nor long after it, however busy the machine.
      EXPECT_LT(woke, std::max(c.deadline, now) + 2s) << c.name;
    }
  }
}

void on_signal(int) {}

// Signals that land in the middle of a sleep neither end it early nor lose the stop.
TEST(Sleep, SignalsDoNotEndASleepBeforeItsTime) {
  struct sigaction action {};
  action.sa_handler = on_signal;  // no SA_RESTART: each signal interrupts the wait itself
  sigemptyset(&action.sa_mask);
  struct sigaction previous {};
  ASSERT_EQ(::sigaction(SIGUSR1, &action, &previous), 0);
  std::atomic<bool> done{false}, completed{false};
  std::atomic<app_lib::runtime::TimePoint> woke{};
  const auto deadline = std::chrono::steady_clock::now() + 150ms;
  std::stop_source source;
  std::thread sleeper([&] {
    completed = app_lib::runtime::sleep_until(source.get_token(), deadline);
    woke = std::chrono::steady_clock::now();
    done = true;
  });
  for (int i = 0; i < 10 && !done; ++i) {
    ::pthread_kill(sleeper.native_handle(), SIGUSR1);
    std::this_thread::sleep_for(5ms);
  }
  ASSERT_TRUE(test::eventually([&] { return done.load(); }));
  sleeper.join();
  EXPECT_TRUE(completed);
  EXPECT_GE(woke.load(), deadline);

  // And a stop asked between signals still wakes a sleep that has no end.
  done = false;
  std::thread stopped([&] {
    completed = app_lib::runtime::sleep_for(source.get_token(), 1h);
    done = true;
  });
  for (int i = 0; i < 5; ++i) {
    ::pthread_kill(stopped.native_handle(), SIGUSR1);
    std::this_thread::sleep_for(5ms);
  }
  EXPECT_FALSE(done);
  source.request_stop();
  ASSERT_TRUE(test::eventually([&] { return done.load(); }));
  stopped.join();
  EXPECT_FALSE(completed);
  ::sigaction(SIGUSR1, &previous, nullptr);
}

// Many threads asleep at once on one stop: the short sleeps run to their time
// untouched by the others, and one stop wakes every sleep that is still waiting.
TEST(Sleep, ManyThreadsSleepApartAndWakeTogether) {
  constexpr int kThreads = 16;
  std::stop_source source;
  const auto start = std::chrono::steady_clock::now();
  std::atomic<int> short_done{0}, long_done{0}, early{0}, wrong{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      if (i % 2 == 0) {
        // Several sleeps in a row, each to its own deadline.
        for (int round = 1; round <= 3; ++round) {
          const auto deadline = start + std::chrono::milliseconds(10 * round + i);
          if (!app_lib::runtime::sleep_until(source.get_token(), deadline)) ++wrong;
          if (std::chrono::steady_clock::now() < deadline) ++early;
        }
        ++short_done;
      } else {
        if (app_lib::runtime::sleep_for(source.get_token(), 1h)) ++wrong;
        ++long_done;
      }
    });
  }
  ASSERT_TRUE(test::eventually([&] { return short_done == kThreads / 2; }));
  EXPECT_EQ(long_done, 0);
  source.request_stop();
  ASSERT_TRUE(test::eventually([&] { return long_done == kThreads / 2; }));
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(early, 0);
  EXPECT_EQ(wrong, 0);
}

// A clock whose sleeps pass at once, with time that the test can push on.
class FakeClock final : public app_lib::runtime::Clock {
 public:
  app_lib::runtime::TimePoint now() override { return now_; }
  bool sleep_until(std::stop_token stop, app_lib::runtime::TimePoint deadline) override {
    if (stop.stop_requested()) return false;
    if (deadline > now_) now_ = deadline;
    return true;
  }
  void advance(app_lib::runtime::Duration d) { now_ += d; }

 private:
  app_lib::runtime::TimePoint now_{};
};

TEST(Interval, TicksAtOnceThenEveryPeriodSkippingMissedTicks) {
  FakeClock clock;
  app_lib::runtime::Interval interval(33ms, clock);
  std::stop_source source;
  auto start = clock.now();
  auto since_start = [&] { return clock.now() - start; };

  ASSERT_TRUE(interval.tick(source.get_token()));
  EXPECT_EQ(since_start(), 0ms);
  ASSERT_TRUE(interval.tick(source.get_token()));
  EXPECT_EQ(since_start(), 33ms);
  clock.advance(10ms);  // busy, within the period
  ASSERT_TRUE(interval.tick(source.get_token()));
  EXPECT_EQ(since_start(), 66ms);
  clock.advance(100ms);  // busy past three ticks, to mid-cycle: they are skipped
  ASSERT_TRUE(interval.tick(source.get_token()));
  EXPECT_EQ(since_start(), 198ms) << "the next tick keeps to multiples of the period";
  ASSERT_TRUE(interval.tick(source.get_token()));
  EXPECT_EQ(since_start(), 231ms);
  clock.advance(33ms);  // busy exactly one period: that tick is on time
  ASSERT_TRUE(interval.tick(source.get_token()));
  EXPECT_EQ(since_start(), 264ms);

  source.request_stop();
  EXPECT_FALSE(interval.tick(source.get_token()));
}

// The start and stop shape the background-task commands share.
std::string start(app_lib::runtime::TaskSlot& slot) {
  auto handle = slot.lock();
  if (handle->has_value()) return "Task is already running.";
  *handle =
      app_lib::runtime::spawn([](std::stop_token stop) { app_lib::runtime::sleep_for(stop, 1h); });
  return "Task started.";
}

bool stop(app_lib::runtime::TaskSlot& slot) {
  auto handle = slot.lock();
  if (!handle->has_value()) return false;
  (*handle)->abort();
  handle->reset();
  return true;
}

TEST(TaskSlot, ConcurrentStartsHaveOneWinner) {
  for (int round = 0; round < 20; ++round) {
    app_lib::runtime::TaskSlot slot;
    std::barrier sync(2);
    std::string a, b;
    std::thread first([&] {
      sync.arrive_and_wait();
      a = start(slot);
    });
    std::thread second([&] {
      sync.arrive_and_wait();
      b = start(slot);
    });
    first.join();
    second.join();
    std::multiset<std::string> replies = {a, b};
    EXPECT_EQ(replies, (std::multiset<std::string>{"Task is already running.", "Task started."}));
    EXPECT_TRUE(stop(slot));
    EXPECT_FALSE(stop(slot));
  }
}

TEST(TaskSlot, StoppingATaskWaitingForAChildNeverBlocks) {
  app_lib::runtime::TaskSlot slot;
  std::atomic<bool> waiting{false}, aborted{false};
  {
    auto handle = slot.lock();
    *handle = app_lib::runtime::spawn([&](std::stop_token token) {
      waiting = true;
      auto result = sh("sleep 3", token);
      aborted = !result && result.error().kind == ProcessError::Kind::aborted;
    });
  }
  ASSERT_TRUE(test::eventually([&] { return waiting.load(); }));
  auto before = std::chrono::steady_clock::now();
  EXPECT_TRUE(stop(slot));
  EXPECT_LT(std::chrono::steady_clock::now() - before, 500ms);
  EXPECT_TRUE(test::eventually([&] { return aborted.load(); }, 2.0));
}

TEST(ChildProcess, ReadsOutputStatusAndBothPipesTogether) {
  // Far more than a pipe buffer on standard error before anything on standard output.
  auto result = sh("head -c 1000000 /dev/zero >&2; echo done; exit 3");
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_EQ(result->stdout_text, "done\n");
  EXPECT_EQ(result->stderr_bytes.size(), 1000000u);
  EXPECT_EQ(result->exit_code, 3);
}

TEST(ChildProcess, ReplacesInvalidUtf8InStandardOutput) {
  auto result = sh(R"(printf 'caf\303\251 \377\376 ok')");
  ASSERT_TRUE(result);
  EXPECT_EQ(result->stdout_text, "caf\xC3\xA9 \xEF\xBF\xBD\xEF\xBF\xBD ok");
}

TEST(ChildProcess, StartFailureIsNotAnEmptyOutput) {
  auto missing = app_lib::runtime::run_process("quavely-no-such-program", {});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, ProcessError::Kind::start_failed);
  EXPECT_NE(missing.error().message.find("No such file or directory"), std::string::npos);

  auto empty = app_lib::runtime::run_process("true", {});
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->stdout_text, "");
  EXPECT_EQ(empty->exit_code, 0);
}

TEST(ChildProcess, FindsTheProgramThroughPathAtCallTimeAndInheritsEnvAndCwd) {
  test::TempDir bin;
  test::write_file(bin.path() / "quavely-probe", "#!/bin/sh\necho \"$QUAVELY_PROBE $(pwd) $1\"\n");
  std::filesystem::permissions(bin.path() / "quavely-probe", std::filesystem::perms::owner_all);
  std::vector<std::string> args = {"arg with space"};
  ASSERT_FALSE(app_lib::runtime::run_process("quavely-probe", args));

  test::ScopedEnv path("PATH", bin.path().string() + ":" + std::getenv("PATH"));
  test::ScopedEnv probe("QUAVELY_PROBE", "inherited");
  auto old_cwd = std::filesystem::current_path();
  std::filesystem::current_path(bin.path());
  auto result = app_lib::runtime::run_process("quavely-probe", args);
  std::filesystem::current_path(old_cwd);
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_EQ(result->stdout_text, "inherited " + bin.path().string() + " arg with space\n");
}

TEST(ChildProcess, AbortedChildrenRunToTheirEndAndAreReaped) {
  test::TempDir dir;
  constexpr int kChildren = 40;
  for (int i = 0; i < kChildren; ++i) {
    std::stop_source source;
    source.request_stop();
    auto marker = (dir.path() / std::to_string(i)).string();
    auto result = sh("sleep 0.2; touch '" + marker + "'", source.get_token());
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, ProcessError::Kind::aborted);
  }
  // Every child finishes its work although nobody waits for its output.
  EXPECT_TRUE(test::eventually([&] {
    return std::distance(std::filesystem::directory_iterator(dir.path()),
                         std::filesystem::directory_iterator()) == kChildren;
  }));
  EXPECT_TRUE(test::eventually([] { return children().first == 0; }))
      << children().second << " zombies left";
}

// A run waits on its caller's thread and starts none of its own; a stop in
// the middle of it, while the child writes or after it has closed its output,
// returns at once, and the child still ends its work and is reaped.
TEST(ChildProcess, AStopDuringTheRunReturnsAtOnceAndTheChildIsStillReaped) {
  const std::pair<const char*, const char*> cases[] = {
      {"writing",
       "for i in 1 2 3 4 5 6 7 8 9 10; do echo tick; sleep 0.1; done; touch \"$0.done\""},
      {"its output closed", "exec >/dev/null 2>&1; sleep 1; touch \"$0.done\""},
  };
  for (const auto& [name, script] : cases) {
    SCOPED_TRACE(name);
    test::TempDir dir;
    const auto marker = dir.path() / "child";
    std::stop_source source;
    std::atomic<bool> returned{false};
    std::expected<app_lib::runtime::ProcessOutput, ProcessError> result;
    const int threads = threads_of_this_process();
    std::thread caller([&] {
      std::vector<std::string> args = {"-c", recording_pid(marker, script), marker.string()};
      result = app_lib::runtime::run_process("sh", args, source.get_token());
      returned = true;
    });
    int pid = recorded_pid(marker);
    ASSERT_GT(pid, 0);
    const int threads_while_running = threads_of_this_process();
    auto asked = std::chrono::steady_clock::now();
    source.request_stop();
    ASSERT_TRUE(test::eventually([&] { return returned.load(); }));
    EXPECT_LT(std::chrono::steady_clock::now() - asked, 500ms);
    caller.join();
    EXPECT_EQ(threads_while_running, threads + 1) << "only the caller's thread";
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, ProcessError::Kind::aborted);
    EXPECT_TRUE(
        test::eventually([&] { return std::filesystem::exists(marker.string() + ".done"); }));
    EXPECT_TRUE(test::eventually([&] { return test::reaped(pid); }));
  }
}

// Closing or keeping the pipes, the child dies at the limit with all of its
// group, and the caller hears of it then.
TEST(ChildProcess, TheTimeLimitHoldsForTheWholeLifeWhateverThePipesDo) {
  const std::pair<const char*, const char*> cases[] = {
      {"closes its output and sleeps", "exec >/dev/null 2>&1; exec sleep 60"},
      {"keeps its output open and sleeps", "exec sleep 60"},
      {"closes its output, a child in its group sleeps", "exec >/dev/null 2>&1; sleep 60 & wait"},
      {"a descendant outside its group holds the pipes", "setsid sleep 5 & exec sleep 60"},
  };
  for (const auto& [name, script] : cases) {
    SCOPED_TRACE(name);
    test::TempDir dir;
    auto started = std::chrono::steady_clock::now();
    // Long enough for the child to start and record itself, even sanitized on a busy machine.
    auto result = sh(recording_pid(dir.path() / "pid", script), {}, 2s);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, ProcessError::Kind::timed_out);
    EXPECT_EQ(result.error().message, "`sh` did not end within 2000 ms and was killed");
    // Far sooner than the child would have ended.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 20s);
    int pid = recorded_pid(dir.path() / "pid");
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(test::eventually([&] { return test::reaped(pid) && group_gone(pid); }));
  }
}

// A child that ended by itself before the limit was not killed, though what
// it left behind held its output past the limit: the caller gets its exit
// status, and its group still ends at the limit.
TEST(ChildProcess, AChildThatEndedBeforeTheLimitIsNotToldKilled) {
  const std::pair<const char*, const char*> cases[] = {
      {"a child in its group holds the pipes", "sleep 30 & exit 4"},
      {"a descendant outside its group holds the pipes",
       "setsid sleep 30 & echo $! > \"$0.outside\"; exit 4"},
  };
  for (const auto& [name, script] : cases) {
    SCOPED_TRACE(name);
    test::TempDir dir;
    const auto file = dir.path() / "pid";
    std::vector<std::string> args = {"-c", recording_pid(file, script), file.string()};
    auto result = app_lib::runtime::run_process("sh", args, {}, 2s);
    ASSERT_TRUE(result) << result.error().message;
    EXPECT_EQ(result->exit_code, 4);
    int pid = recorded_pid(file);
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(test::eventually([&] { return test::reaped(pid) && group_gone(pid); }));
    if (std::filesystem::exists(file.string() + ".outside")) {
      ::kill(std::stoi(test::read_file(file.string() + ".outside")), SIGKILL);
    }
  }
}

// Someone else reaping the child (here the system, with SIGCHLD ignored)
// leaves its end unknown: a failed run, never a success with status 0.
TEST(ChildProcess, AChildReapedByAnotherIsAFailedWaitNotAnExitStatus) {
  struct sigaction ignore {};
  struct sigaction old {};
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(::sigaction(SIGCHLD, &ignore, &old), 0);
  auto result = sh("exit 3");
  ::sigaction(SIGCHLD, &old, nullptr);
  ASSERT_FALSE(result) << "exit status " << result->exit_code.value_or(-1);
  EXPECT_EQ(result.error().kind, ProcessError::Kind::wait_failed);
  EXPECT_EQ(result.error().os_error, ECHILD);
  EXPECT_EQ(result.error().message, "`sh` cannot be waited for: No child processes (os error 10)");
}

// The program's end ends every child it still holds, one its caller waits for
// and one a reaper finishes after an abort, with what they started in their
// groups; none is started after. In a process of its own: the end is for good.
TEST(ChildProcessDeathTest, TheProgramsEndKillsEveryHeldChildWithItsGroup) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto end = [] {
    test::TempDir dir;
    std::expected<app_lib::runtime::ProcessOutput, ProcessError> waited;
    std::thread caller(
        [&] { waited = sh(recording_pid(dir.path() / "waited", "sleep 60 & wait")); });
    std::stop_source stopped;
    stopped.request_stop();
    auto aborted =
        sh(recording_pid(dir.path() / "aborted", "sleep 60 & wait"), stopped.get_token());
    const int pids[] = {recorded_pid(dir.path() / "waited"), recorded_pid(dir.path() / "aborted")};
    app_lib::runtime::end_all_children();
    caller.join();
    std::string wrong;
    if (aborted) wrong += "an abort gave no error; ";
    if (waited || waited.error().message != "`sh` was ended with the program") {
      wrong +=
          "the waiting caller got: " + (waited ? std::string("an exit") : waited.error().message) +
          "; ";
    }
    for (int pid : pids) {
      if (pid <= 0 || !test::eventually([&] { return test::reaped(pid) && group_gone(pid); })) {
        wrong += "the group of " + std::to_string(pid) + " is still there; ";
      }
    }
    auto later = sh("true");
    if (later || later.error().kind != ProcessError::Kind::aborted) {
      wrong += "a child was started after the end; ";
    }
    std::fprintf(stderr, "%s", wrong.c_str());
    std::_Exit(wrong.empty() ? 0 : 1);
  };
  EXPECT_EXIT(end(), ::testing::ExitedWithCode(0), "^$");
}

// An abort leaves the limit standing: the reapers of aborted children kill
// them at the limit and end, and nothing piles up.
TEST(ChildProcess, AbortedChildrenAreStillKilledAtTheLimitAndNoThreadIsLeft) {
  test::TempDir dir;
  const int threads = threads_of_this_process();
  constexpr int kChildren = 8;
  for (int i = 0; i < kChildren; ++i) {
    std::stop_source source;
    source.request_stop();
    auto file = dir.path() / std::to_string(i);
    auto result =
        sh(recording_pid(file, "exec >/dev/null 2>&1; exec sleep 60"), source.get_token(), 2s);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, ProcessError::Kind::aborted);
  }
  for (int i = 0; i < kChildren; ++i) {
    int pid = recorded_pid(dir.path() / std::to_string(i));
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(test::eventually([&] { return test::reaped(pid) && group_gone(pid); }, 20.0)) << i;
  }
  EXPECT_TRUE(test::eventually([&] { return threads_of_this_process() <= threads; }))
      << threads_of_this_process() << " threads, " << threads << " before";
}

// What a child writes is kept up to the cap on each stream; past it the run
// fails at once and the child is killed, however long it meant to go on.
TEST(ChildProcess, OutputPastTheCapIsAFailedRunAndTheChildIsKilled) {
  const auto cap = std::to_string(app_lib::runtime::kChildOutputCap);
  const auto past = std::to_string(app_lib::runtime::kChildOutputCap + 1);
  struct Case {
    const char* name;
    std::string script;
    bool fails;
  };
  const Case cases[] = {
      {"the cap on both streams",
       "head -c " + cap + " /dev/zero; head -c " + cap + " /dev/zero >&2", false},
      {"one byte past it on standard output", "head -c " + past + " /dev/zero; exec sleep 60",
       true},
      {"one byte past it on standard error", "head -c " + past + " /dev/zero >&2; exec sleep 60",
       true},
      {"a stream without end", "exec cat /dev/zero", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    auto result = sh(recording_pid(dir.path() / "pid", c.script));
    int pid = recorded_pid(dir.path() / "pid");
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(test::eventually([&] { return test::reaped(pid) && group_gone(pid); }));
    if (!c.fails) {
      ASSERT_TRUE(result) << result.error().message;
      EXPECT_EQ(result->stdout_text.size(), app_lib::runtime::kChildOutputCap);
      EXPECT_EQ(result->stderr_bytes.size(), app_lib::runtime::kChildOutputCap);
      continue;
    }
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, ProcessError::Kind::too_much_output);
    EXPECT_EQ(result.error().message, "`sh` wrote more than 4 MiB on one stream and was killed");
  }
}

// A program that hands its work on (a desktop opener) is waited for up to the
// limit, then left running: it is neither killed nor forgotten, and what it
// starts holds no pipe of ours.
TEST(ChildProcess, AnUnattendedChildIsLeftToEndByItselfAndThenReaped) {
  test::TempDir dir;
  auto done = dir.path() / "done";
  std::vector<std::string> args = {
      "-c", recording_pid(dir.path() / "pid", "sleep 2; touch '" + done.string() + "'")};
  auto result = app_lib::runtime::run_unattended("sh", args, 300ms);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, ProcessError::Kind::timed_out);
  EXPECT_EQ(result.error().message, "`sh` did not end within 300 ms and is left to end by itself");
  int pid = recorded_pid(dir.path() / "pid");
  ASSERT_GT(pid, 0);
  EXPECT_TRUE(test::eventually([&] { return std::filesystem::exists(done); }, 20.0));
  EXPECT_TRUE(test::eventually([&] { return test::reaped(pid); }));

  // Its exit status comes back; its output goes nowhere.
  std::vector<std::string> quick = {"-c", "echo out; echo err >&2; exit 3"};
  auto ended = app_lib::runtime::run_unattended("sh", quick);
  ASSERT_TRUE(ended) << ended.error().message;
  EXPECT_EQ(ended->exit_code, 3);
  EXPECT_EQ(ended->stdout_text, "");
  EXPECT_EQ(ended->stderr_bytes, "");
}

}  // namespace
