#include <gtest/gtest.h>

#include "commands/macos/scripts.hpp"
#include "platform/accessibility.hpp"
#include "support/commands.hpp"
#include "support/log_capture.hpp"
#include "support/standin.hpp"

namespace {

namespace macos = app_lib::commands::macos;
using app_lib::runtime::Json;
using macos::scripts::MEDIA_KEY_SCRIPT;
using macos::scripts::PAUSE_NATIVE_PROVIDERS_SCRIPT;

TEST(Playback, NativePlayersGetTheirScriptAndAnythingElseAMediaKey) {
  struct Command {
    const char* name;
    const char* verb;
    const char* key;
  };
  const Command commands[] = {{"previous_music", "previousTrack", "18"},
                              {"next_music", "nextTrack", "17"},
                              {"play_music", "play", "16"},
                              {"pause_music", "pause", "16"}};
  // One provider and the route it must take. bundle_literal is the provider as it must appear
  // inside the swift source, so it matters only when application is null.
  struct Target {
    std::string provider;
    const char* application;  // for a player script; null: a media key
    const char* bundle_literal = "";
  };
  const Target targets[] = {
      {"Apple", "Music"},
      {"Spotify", "Spotify"},
      {"Other", nullptr, "Other"},
      {"apple", nullptr, "apple"},
      {"Apple ", nullptr, "Apple "},
      {"SPOTIFY", nullptr, "SPOTIFY"},
      {"", nullptr, ""},
      {"org.videolan.vlc", nullptr, "org.videolan.vlc"},
      {"a\"b\\c\nd", nullptr, R"(a\"b\\c\nd)"},
  };
  test::FakeApp fake;
  for (const auto& command : commands) {
    for (const auto& target : targets) {
      SCOPED_TRACE(std::string(command.name) + " " + target.provider);
      test::StandIns standins;
      // This answer fails on purpose: the null reply expected below must not depend on the exit
      // code.
      int key = standins.on_template("swift", MEDIA_KEY_SCRIPT, {test::silent().with_exit(1)});
      // Stays -1 for a media key target, which must not run osascript; any such call would match
      // no rule and be caught by the last check of the loop.
      int script = -1;
      if (target.application) {
        script = standins.on_script(
            "osascript", fmt::format("Application('{}').{}()", target.application, command.verb),
            {test::silent()});
      }
      auto reply = test::call_command(fake.app, command.name, {{"provider", target.provider}});
      ASSERT_TRUE(reply) << reply.error();
      EXPECT_TRUE(reply->is_null());
      if (target.application) {
        EXPECT_EQ(standins.calls(script).size(), 1u);
        EXPECT_EQ(standins.calls(script)[0].args.size(), 4u);
        EXPECT_TRUE(standins.calls(key).empty());
      } else {
        auto keys = standins.calls(key);
        ASSERT_EQ(keys.size(), 1u);
        // The captures are the texts found where the template has its placeholders, so this checks
        // the script as filled in.
        EXPECT_EQ(keys[0].captures,
                  (std::map<std::string, std::string>{{"__BUNDLE_ID__", target.bundle_literal},
                                                      {"__KEY_CODE__", command.key}}));
        EXPECT_EQ(keys[0].args.size(), 2u);
        EXPECT_EQ(keys[0].args[0], "-e");
      }
      EXPECT_EQ(standins.calls(-1).size(), 0u) << "a script no rule knows";
    }
  }
}

TEST(Playback, RepliesNullWhateverTheScriptDoes) {
  // A failing exit, a crash and output that isn't valid UTF-8, since \xff can't occur in it.
  const test::Answer answers[] = {test::silent().with_exit(1), test::silent().with_crash(),
                                  test::prints("garbage\xff")};
  test::FakeApp fake;
  for (const auto& answer : answers) {
    test::StandIns standins;
    standins.on_script("osascript", "Application('Spotify').play()", {answer});
    standins.on_template("swift", MEDIA_KEY_SCRIPT, {answer});
    for (const char* provider : {"Spotify", "org.videolan.vlc"}) {
      auto reply = test::call_command(fake.app, "play_music", {{"provider", provider}});
      ASSERT_TRUE(reply);
      EXPECT_TRUE(reply->is_null());
    }
    // One call for each provider: a failed player script isn't retried and doesn't fall back to
    // the media key.
    EXPECT_EQ(standins.calls().size(), 2u);
  }
}

TEST(PauseNativeProviders, RunsItsScriptWithoutInputAndRepliesNull) {
  test::FakeApp fake;
  for (const test::Answer& answer :
       {test::silent(), test::silent().with_err("error").with_exit(1)}) {
    test::StandIns standins;
    int rule = standins.on_script("osascript", PAUSE_NATIVE_PROVIDERS_SCRIPT, {answer});
    auto reply = test::call_command(fake.app, "pause_native_providers");
    ASSERT_TRUE(reply);
    EXPECT_TRUE(reply->is_null());
    auto calls = standins.calls(rule);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].args,
              (std::vector<std::string>{"-l", "JavaScript", "-e",
                                        std::string(PAUSE_NATIVE_PROVIDERS_SCRIPT)}));
  }
}

TEST(Accessibility, RepliesTheTrustAtTheTimeOfTheCallAndAsksWithThePrompt) {
  test::FakeApp fake;
  // Going back to false after true shows that an earlier answer isn't kept.
  for (bool trusted : {false, true, false}) {
    app_lib::platform::accessibility::set_trusted(trusted);
    // The count carries over between calls, so the check is on its growth by one, granted or not.
    int prompts = app_lib::platform::accessibility::prompt_requests();
    auto reply = test::call_command(fake.app, "request_accessibility_permission");
    ASSERT_TRUE(reply);
    EXPECT_EQ(*reply, Json(trusted));
    EXPECT_EQ(app_lib::platform::accessibility::prompt_requests(), prompts + 1);
  }
}

}  // namespace
