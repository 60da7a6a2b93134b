#include <gtest/gtest.h>

#include "commands/macos/browser.hpp"
#include "commands/macos/browser_domains.hpp"
#include "commands/macos/scripts.hpp"
#include "support/commands.hpp"
#include "support/log_capture.hpp"
#include "support/standin.hpp"

namespace {

namespace macos = app_lib::commands::macos;
using app_lib::runtime::Json;
using macos::scripts::LIST_DOMAINS_SCRIPT;
using macos::scripts::LIST_SESSIONS_SCRIPT;
using test::Answer;

// The captured log is filtered by this name, so it has to match the logger the command writes to,
// or the expected warnings would not be found.
constexpr const char* kSessionsLog = "app_lib::commands::macos::sessions";

TEST(Sessions, ReplyTheScriptsListOrAnEmptyOneWithAWarningForBadOutput) {
  struct Case {
    Answer answer;
    const char* reply;
    const char* warning_prefix;  // empty: no warning
  };
  // Blank output counts as an empty list, without a warning. Unknown fields such as `pid` are
  // dropped and `id` is written before `name`. One faulty entry empties the whole list, even when
  // the entry before it was good. The crashed run replies an empty list and leaves no warning
  // under this log name.
  const Case cases[] = {
      {test::prints(""), "[]", ""},
      {test::prints(" \n"), "[]", ""},
      {test::prints("[]\n"), "[]", ""},
      {test::prints(
           R"([{"id":"org.videolan.vlc","name":"VLC"},{"name":"Tidal","id":"com.tidal.desktop","pid":3}])"
           "\n"),
       R"([{"id":"org.videolan.vlc","name":"VLC"},{"id":"com.tidal.desktop","name":"Tidal"}])", ""},
      {test::prints(R"({"id":"a","name":"b"})"), "[]",
       "list_available_sessions: json parse failed: "},
      {test::prints(R"([{"id":"a","name":"A"},{"id":"b"}])"), "[]",
       "list_available_sessions: json parse failed: missing field `name`"},
      {test::prints(R"([{"id":"a","name":5}])"), "[]",
       "list_available_sessions: json parse failed: "},
      {test::prints(R"([{"id":"a","name":"A","id":"b"}])"), "[]",
       "list_available_sessions: json parse failed: duplicate field `id`"},
      {test::prints(R"([{"id":"a","name":"A"}] [])"), "[]",
       "list_available_sessions: json parse failed: "},
      {test::prints(R"(["a"])"), "[]", "list_available_sessions: json parse failed: "},
      {test::prints("[]").with_exit(2).with_crash(), "[]", ""},
  };
  test::FakeApp fake;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer.out);
    test::StandIns standins;
    // The returned number identifies this rule and is used below to ask for the runs that matched
    // it.
    int rule = standins.on_script("swift", LIST_SESSIONS_SCRIPT, {c.answer});
    test::LogCapture logs;
    auto reply = test::call_command(fake.app, "list_available_sessions");
    ASSERT_TRUE(reply) << reply.error();
    EXPECT_EQ(app_lib::runtime::to_text(*reply), c.reply);
    ASSERT_EQ(standins.calls(rule).size(), 1u);
    // The script is passed whole as the argument of -e, not through a file.
    EXPECT_EQ(standins.calls(rule)[0].args,
              (std::vector<std::string>{"-e", std::string(LIST_SESSIONS_SCRIPT)}));
    auto warnings = logs.messages(kSessionsLog);
    // Looks at the first character: an empty prefix starts with the terminating zero, which counts
    // as false.
    if (*c.warning_prefix) {
      ASSERT_EQ(warnings.size(), 1u);
      EXPECT_TRUE(warnings[0].starts_with(c.warning_prefix)) << warnings[0];
    } else {
      EXPECT_TRUE(warnings.empty());
    }
  }
}

TEST(BrowserDomains, ListsTheKnownDomainsOfAKnownBrowser) {
  struct Case {
    const char* browser;
    Answer answer;
    const char* app_name;  // filled into the script; empty: the script does not run
    // Without a value here an error is expected, and `error` then holds the beginning of its text.
    std::optional<const char*> reply;
    const char* error;
  };
  // Silent output with exit code 1 still gives an empty list, whereas output that is not a list of
  // texts gives an error. The last three names show that an unknown id, a known id in other letter
  // case and an empty one are refused before any script runs.
  const Case cases[] = {
      {"com.apple.Safari", test::prints("[\"youtube.com\"]\n"), "Safari",
       R"([{"id":"youtube.com","name":"YouTube"}])", ""},
      {"company.thebrowser.Browser", test::prints(R"(["youtube.com","music.example.org"])"), "Arc",
       R"([{"id":"youtube.com","name":"YouTube"},{"id":"music.example.org","name":"music.example.org"}])",
       ""},
      {"com.google.Chrome", test::prints("[]\n"), "Google Chrome", "[]", ""},
      {"com.brave.Browser", test::prints(""), "Brave Browser", "[]", ""},
      {"com.microsoft.edgemac", test::silent().with_exit(1), "Microsoft Edge", "[]", ""},
      {"org.mozilla.firefox", test::prints(R"({"youtube.com":true})"), "Firefox", std::nullopt,
       "Failed to parse domains: invalid type: map, expected a sequence"},
      {"com.vivaldi.Vivaldi", test::prints("[1]"), "Vivaldi", std::nullopt,
       "Failed to parse domains: invalid type: integer `1`, expected a string"},
      {"com.operasoftware.Opera", test::prints("[\"a\"] x"), "Opera", std::nullopt,
       "Failed to parse domains: "},
      {"com.apple.Music", test::prints("[]"), "", std::nullopt, "Unknown browser: com.apple.Music"},
      {"COM.APPLE.SAFARI", test::prints("[]"), "", std::nullopt,
       "Unknown browser: COM.APPLE.SAFARI"},
      {"", test::prints("[]"), "", std::nullopt, "Unknown browser: "},
  };
  test::FakeApp fake;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.browser);
    test::StandIns standins;
    // The script is a template with a placeholder for the application's name, so it is matched as
    // a template and the filled-in text is captured for the check below.
    int rule = standins.on_template("osascript", LIST_DOMAINS_SCRIPT, {c.answer});
    test::LogCapture logs;
    auto reply = test::call_command(fake.app, "list_browser_domains", {{"browser", c.browser}});
    if (c.reply) {
      ASSERT_TRUE(reply) << reply.error();
      EXPECT_EQ(app_lib::runtime::to_text(*reply), *c.reply);
    } else {
      ASSERT_FALSE(reply);
      EXPECT_TRUE(reply.error().starts_with(c.error)) << reply.error();
    }
    auto calls = standins.calls(rule);
    // One run for a known browser and none for an unknown one.
    ASSERT_EQ(calls.size(), *c.app_name ? 1u : 0u);
    if (*c.app_name) {
      EXPECT_EQ(calls[0].captures,
                (std::map<std::string, std::string>{{"__APP_NAME__", c.app_name}}));
      EXPECT_EQ(calls[0].args.size(), 4u);
    }
    // Looks at the records of all loggers, also in the failing cases: the error is told in the
    // reply alone.
    EXPECT_TRUE(logs.records().empty());
  }
}

TEST(BrowserTable, KnowsExactlyTheEightBrowsers) {
  const std::pair<const char*, const char*> browsers[] = {
      {"com.apple.Safari", "Safari"},         {"com.google.Chrome", "Google Chrome"},
      {"com.brave.Browser", "Brave Browser"}, {"org.mozilla.firefox", "Firefox"},
      {"com.vivaldi.Vivaldi", "Vivaldi"},     {"com.microsoft.edgemac", "Microsoft Edge"},
      {"com.operasoftware.Opera", "Opera"},   {"company.thebrowser.Browser", "Arc"},
  };
  for (auto [id, name] : browsers) {
    // The two lookups must agree: an id that is a browser has a name, and below, one that is not
    // has none.
    EXPECT_TRUE(macos::browser::is_browser(id));
    EXPECT_EQ(macos::browser::bundle_id_to_app_name(id), name);
  }
  // Near misses: another letter case, a trailing space, and the application's name in place of its
  // id. Ids are compared exactly, with no trimming.
  for (const char* id :
       {"com.apple.safari", "com.apple.Safari ", "org.videolan.vlc", "", "Safari"}) {
    EXPECT_FALSE(macos::browser::is_browser(id)) << id;
    EXPECT_EQ(macos::browser::bundle_id_to_app_name(id), std::nullopt) << id;
  }
}

TEST(BrowserDomains, NamesOnlyTheVideoSiteItself) {
  EXPECT_EQ(macos::browser_domains::domain_display_name("youtube.com"), "YouTube");
  for (const char* other : {"YouTube.com", "www.youtube.com", "youtube.com.", "example.org", ""}) {
    EXPECT_EQ(macos::browser_domains::domain_display_name(other), other);
  }
}

}  // namespace
