// Every caller tells a script program that cannot be started from one that prints nothing.
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "commands/macos/artwork_fallback.hpp"
#include "commands/macos/browser_domains.hpp"
#include "commands/macos/controls.hpp"
#include "commands/macos/media_remote.hpp"
#include "commands/macos/provider_script.hpp"
#include "commands/macos/script_controller.hpp"
#include "commands/macos/scripts.hpp"
#include "commands/macos/sessions.hpp"
#include "support/commands.hpp"
#include "support/log_capture.hpp"
#include "support/standin.hpp"

namespace {

namespace macos = app_lib::commands::macos;
using app_lib::runtime::Json;

std::string outcome(const std::expected<void, macos::Error>& r) {
  return r ? "ok" : std::string(macos::debug_text(r.error()));
}

struct Caller {
  const char* name;
  std::function<std::string()> call;      // the outcome, written as text
  const char* missing;                    // outcome without the program
  const char* silent;                     // outcome when it prints nothing
  std::vector<std::string> missing_logs;  // "<level> <target>: <message prefix>"
  std::vector<std::string> silent_logs;
};

std::vector<std::string> logged(const test::LogCapture& logs) {
  std::vector<std::string> out;
  for (const auto& r : logs.records()) {
    out.push_back(std::string(spdlog::level::to_string_view(r.level).data()) + " " + r.target +
                  ": " + r.message);
  }
  return out;
}

TEST(ScriptStart, AFailedStartAndAnEmptyOutputAreToldApartByEveryCaller) {
  // The callers quote the system's text alone; the script controller names the program.
  const std::string no_program = "No such file or directory (os error 2)";
  const std::string missing_osascript = "failed to start `osascript`: " + no_program;
  // Said once by the run itself; each caller's own line stays at debug when it repeats every cycle.
  auto cannot_run = [&](const std::string& program) {
    return "warning app_lib::commands::macos::script_controller: the player scripts cannot run on "
           "this system: `" +
           program + "` cannot be started (" + no_program + ")";
  };
  test::FakeApp fake;
  const Caller callers[] = {
      {"player script",
       [] {
         auto r = macos::provider_script::get_current_track(
             macos::provider_script::ProviderScript::Spotify);
         return r ? "track" : std::string(macos::debug_text(r.error()));
       },
       "NoData",
       "DeserializationFailed",
       {cannot_run("osascript"),
        "debug app_lib::commands::macos::script_controller: " + missing_osascript,
        "debug app_lib::commands::macos::script_controller: NoData"},
       {"error app_lib::commands::macos::script_controller: [json.exception.parse_error.101]"}},
      {"script controller",
       [] {
         auto r = macos::ScriptController{"Application('Music').play()", {}}.execute();
         return r ? "ran" : std::string(macos::debug_text(r.error()));
       },
       "NoData",
       "ran",
       {cannot_run("osascript"),
        "debug app_lib::commands::macos::script_controller: " + missing_osascript},
       {}},
      {"now playing",
       [] { return macos::media_remote::get_now_playing_info() ? "record" : "none"; },
       "none",
       "none",
       {cannot_run("swift"),
        "debug app_lib::commands::macos::media_remote: media_remote: swift failed: " + no_program},
       {}},
      {"tab check",
       [] {
         return macos::browser_domains::check_domain_match("com.apple.Safari", "youtube.com", "S")
                    ? "true"
                    : "false";
       },
       "false",
       "false",
       {cannot_run("osascript"),
        "debug app_lib::commands::macos::browser_domains: check_domain_match: osascript "
        "failed: " +
            no_program},
       {}},
      {"cover",
       [] {
         macos::Track track{"S", "A", "", true, {}, {}};
         macos::artwork_fallback::ArtworkCache cache;
         macos::artwork_fallback::complete_artwork(track, cache);
         return "cover '" + track.artwork + "', cached " + std::to_string(cache.size());
       },
       "cover '', cached 0",
       "cover '', cached 0",
       {cannot_run("swift"),
        "debug app_lib::commands::macos::artwork_fallback: artwork fallback: swift failed: " +
            no_program},
       {}},
      {"sessions",
       [&] {
         return app_lib::runtime::to_text(*test::call_command(fake.app, "list_available_sessions"));
       },
       "[]",
       "[]",
       {cannot_run("swift"),
        "debug app_lib::commands::macos::sessions: list_available_sessions: swift failed: " +
            no_program},
       {}},
      {"domains",
       [&] {
         auto r = test::call_command(fake.app, "list_browser_domains",
                                     {{"browser", "com.apple.Safari"}});
         return r ? app_lib::runtime::to_text(*r) : "error: " + r.error();
       },
       "error: Failed to list domains: No such file or directory (os error 2)",
       "[]",
       {cannot_run("osascript")},
       {}},
      {"media key",
       [] { return outcome(macos::media_remote::send_media_key_to_app("org.videolan.vlc", 16)); },
       "NoData",
       "ok",
       {cannot_run("swift"),
        "debug app_lib::commands::macos::media_remote: media_remote: media key to app failed: " +
            no_program},
       {}},
      {"play command",
       [&] {
         return app_lib::runtime::to_text(
             *test::call_command(fake.app, "play_music", {{"provider", "x"}}));
       },
       "null",
       "null",
       {cannot_run("swift"),
        "debug app_lib::commands::macos::media_remote: media_remote: media key to app failed: " +
            no_program},
       {}},
      {"pause native providers",
       [&] {
         return app_lib::runtime::to_text(*test::call_command(fake.app, "pause_native_providers"));
       },
       "null",
       "null",
       {cannot_run("osascript"),
        "debug app_lib::commands::macos::script_controller: " + missing_osascript},
       {}},
  };
  auto expect_logs = [](const test::LogCapture& logs, const std::vector<std::string>& prefixes) {
    auto lines = logged(logs);
    ASSERT_EQ(lines.size(), prefixes.size()) << ::testing::PrintToString(lines);
    for (std::size_t i = 0; i < lines.size(); ++i) {
      EXPECT_TRUE(lines[i].starts_with(prefixes[i])) << lines[i] << "\nwanted " << prefixes[i];
    }
  };
  for (const auto& caller : callers) {
    SCOPED_TRACE(caller.name);
    {
      test::NoScriptPrograms none;
      test::LogCapture logs;
      EXPECT_EQ(caller.call(), caller.missing);
      expect_logs(logs, caller.missing_logs);
    }
    {
      test::StandIns standins;
      // Every script is answered with nothing at all.
      for (const char* program : {"osascript", "swift"}) {
        standins.on_template(program, "__ANY__", {test::silent()});
      }
      test::LogCapture logs;
      EXPECT_EQ(caller.call(), caller.silent);
      expect_logs(logs, caller.silent_logs);
      EXPECT_FALSE(standins.calls().empty());
    }
  }
}

// The polling asks every 2.5 s, the music source page every 3 s: a program
// missing for good is told of once, and again only when the reason changes or
// after the program could be started; the callers' own lines stay at debug.
TEST(ScriptStart, AProgramThatCannotBeStartedIsToldOnceUntilTheReasonChanges) {
  test::FakeApp fake;
  struct Poller {
    const char* name;
    std::string program;
    std::function<void()> poll;
    test::Answer answer;      // an answer the caller takes without complaint
    std::size_t debug_lines;  // the caller's own, each cycle
  };
  const Poller pollers[] = {
      {"player script", "osascript",
       [] {
         macos::provider_script::get_current_track(macos::provider_script::ProviderScript::Spotify);
       },
       test::prints(R"({"name":"S","artist":"A","artwork":"","isPlaying":true})"), 2},
      {"media sessions", "swift", [&] { test::call_command(fake.app, "list_available_sessions"); },
       test::prints("[]"), 1},
  };
  auto warnings = [](const test::LogCapture& logs) {
    std::vector<std::string> out;
    for (const auto& r : logs.records()) {
      if (r.level >= spdlog::level::warn) out.push_back(r.message);
    }
    return out;
  };
  const std::string missing = "No such file or directory (os error 2)";
  const std::string refused = "Permission denied (os error 13)";
  for (const auto& p : pollers) {
    SCOPED_TRACE(p.name);
    auto told = [&](const std::string& reason) {
      return std::vector<std::string>{"the player scripts cannot run on this system: `" +
                                      p.program + "` cannot be started (" + reason +
                                      "); no track is detected until it can"};
    };
    {
      test::NoScriptPrograms none;
      test::LogCapture logs;
      for (int cycle = 0; cycle < 4; ++cycle) p.poll();
      EXPECT_EQ(warnings(logs), told(missing));
      EXPECT_EQ(logs.records().size(), 1u + 4 * p.debug_lines);
    }
    {
      // Another reason: a file of that name that may not be run.
      test::TempDir dir;
      std::ofstream(dir.path() / p.program) << "#!/bin/sh\n";
      std::filesystem::permissions(dir.path() / p.program, std::filesystem::perms::owner_read);
      test::ScopedEnv path("PATH", dir.path().string());
      test::LogCapture logs;
      for (int cycle = 0; cycle < 3; ++cycle) p.poll();
      EXPECT_EQ(warnings(logs), told(refused));
    }
    {
      test::StandIns standins;
      standins.on_template(p.program, "__ANY__", {p.answer});
      test::LogCapture logs;
      p.poll();
      EXPECT_EQ(standins.calls().size(), 1u);
      EXPECT_EQ(warnings(logs), std::vector<std::string>{});
    }
    {
      // Gone again after it could be started: told again.
      test::NoScriptPrograms none;
      test::LogCapture logs;
      p.poll();
      p.poll();
      EXPECT_EQ(warnings(logs), told(missing));
    }
  }
}

// The polling task is detached: a program quitting while it polls runs its exit
// handlers under the task's feet, and what the task reads must outlive them.
TEST(ScriptStart, APollThatRunsWhileTheProcessExitsReadsNothingDestroyed) {
  test::NoScriptPrograms none;
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    std::thread([] {
      for (;;) {
        macos::provider_script::get_current_track(macos::provider_script::ProviderScript::Spotify);
      }
    }).detach();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
}

// A script that never ends, whatever it does with its output, or that writes
// without end, costs its caller the time limit at most, never a process or a
// thread: the child's group is killed and reaped, and the command replies as
// it does when the program cannot be started.
TEST(ScriptStart, EveryCommandsScriptIsKilledAtTheTimeLimitOrPastTheOutputCap) {
  using namespace std::chrono_literals;
  // The commands run with the polling's limit unless told otherwise.
  EXPECT_EQ(macos::script_controller::Wait{}.time_limit, 10s);
  // Long enough for the stand-in to start and record its call, even sanitized on a busy machine.
  const macos::script_controller::Wait wait{{}, 2s};
  struct Case {
    const char* name;
    std::function<std::string()> call;
    const char* reply;  // "{}": how the child failed
  };
  const Case cases[] = {
      {"sessions",
       [&] {
         return app_lib::runtime::to_text(
             macos::sessions::to_json(macos::sessions::list_available_sessions(wait)));
       },
       "[]"},
      {"domains",
       [&] {
         auto r = macos::browser_domains::list_browser_domains("com.apple.Safari", wait);
         return r ? app_lib::runtime::to_text(macos::sessions::to_json(*r)) : "error: " + r.error();
       },
       "error: Failed to list domains: `osascript` {}"},
      {"player control",
       [&] {
         macos::controls::playback(macos::controls::Action::play, "Spotify", wait);
         return "done";
       },
       "done"},
      {"media key",
       [&] {
         macos::controls::playback(macos::controls::Action::next, "org.videolan.vlc", wait);
         return "done";
       },
       "done"},
      {"pause native providers",
       [&] {
         macos::controls::pause_native_providers(wait);
         return "done";
       },
       "done"},
  };
  const std::string killed_at_limit = "did not end within 2000 ms and was killed";
  const std::pair<const char*, test::Answer> children[] = {
      {"hangs", test::hangs()},
      {"closes its output and hangs", test::hangs().with_output_closed()},
      {"writes past the cap and hangs",
       test::hangs().with_flood(app_lib::runtime::kChildOutputCap + 1)},
  };
  for (const auto& [child, answer] : children) {
    const std::string failure =
        answer.flood > 0 ? "wrote more than 4 MiB on one stream and was killed" : killed_at_limit;
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(child) + ", " + c.name);
      test::StandIns standins;
      for (const char* program : {"osascript", "swift"}) {
        standins.on_template(program, "__ANY__", {answer});
      }
      EXPECT_EQ(c.call(), fmt::format(fmt::runtime(c.reply), failure));
      auto calls = standins.calls();
      ASSERT_EQ(calls.size(), 1u);
      EXPECT_TRUE(test::eventually([&] { return test::reaped(calls[0].pid); }));
    }
  }
}

}  // namespace
