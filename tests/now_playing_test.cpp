// One polling cycle per source selector, through the stand-in scripts.
#include <gtest/gtest.h>

#include "commands/macos/init.hpp"
#include "commands/macos/media_remote.hpp"
#include "commands/macos/scripts.hpp"
#include "support/fixtures.hpp"
#include "support/log_capture.hpp"
#include "support/standin.hpp"

namespace {

namespace macos = app_lib::commands::macos;
using app_lib::runtime::Json;
using macos::scripts::CHECK_DOMAIN_SCRIPT;
using macos::scripts::MUSIC_PROVIDER_SCRIPT;
using macos::scripts::NOW_PLAYING_SCRIPT;
using macos::scripts::SPOTIFY_PROVIDER_SCRIPT;
using test::Answer;

std::string now_playing(const std::string& bundle_id, const std::string& name = "Song",
                        Json extra = Json::object()) {
  Json record = {{"name", name},          {"artist", "Band"}, {"artwork", ""}, {"isPlaying", true},
                 {"bundleId", bundle_id}, {"duration", 200},  {"position", 10}};
  // Keys in `extra` are written last, so they replace the defaults: {"duration", 0} turns 200 into
  // 0, and an unknown key would simply be added.
  for (auto& [key, value] : extra.items()) record[key] = value;
  return app_lib::runtime::to_text(record) + "\n";
}

// Runs a single cycle with a cache of its own, so no artwork carries over from one call to the
// next. An empty result means the cycle had no track to send.
std::optional<macos::Track> cycle(std::string_view selector) {
  macos::artwork_fallback::ArtworkCache cache;
  return macos::init::run_cycle(selector, cache, {});
}

TEST(SourceSelector, EachFormFollowsItsApplicationAndDomain) {
  struct Case {
    const char* selector;
    const char* now_playing_bundle;
    const char* tab_answer;  // what the tab check prints
    // Whether the cycle must yield a track.
    bool event;
    std::optional<std::map<std::string, std::string>> tab_check;  // the values filled in, if run
  };
  using Fills = std::map<std::string, std::string>;
  // The rows pin how a selector is read. The domain is all that follows the colon after the bundle
  // identifier, so "exact:com.google.Chrome:a:b" asks for the domain "a:b". The tab's answer is
  // trimmed but case counts: " true\n" passes and "TRUE" does not. When the playing application
  // differs from the selector's, the tab is not checked at all. Under "Other" the Music and
  // Spotify applications yield nothing.
  const Case cases[] = {
      {"Other", "org.videolan.vlc", "false", true, std::nullopt},
      {"Other", "", "false", true, std::nullopt},
      {"Other", "com.apple.Music", "true", false, std::nullopt},
      {"Other", "com.spotify.client", "true", false, std::nullopt},
      {"exact:org.videolan.vlc", "org.videolan.vlc", "false", true, std::nullopt},
      {"exact:org.videolan.vlc", "io.mpv.MPV", "true", false, std::nullopt},
      {"exact:org.videolan.vlc", "", "true", false, std::nullopt},
      {"exact:com.apple.Safari", "com.apple.Safari", "false", true, std::nullopt},
      {"exact:com.apple.Safari:youtube.com", "com.apple.Safari", "true", true,
       Fills{{"__APP_NAME__", "Safari"}, {"__DOMAIN__", "youtube.com"}, {"__TITLE__", "Song"}}},
      {"exact:com.apple.Safari:youtube.com", "com.apple.Safari", "false", false,
       Fills{{"__APP_NAME__", "Safari"}, {"__DOMAIN__", "youtube.com"}, {"__TITLE__", "Song"}}},
      {"exact:com.apple.Safari:youtube.com", "com.apple.Safari", " true\n", true,
       Fills{{"__APP_NAME__", "Safari"}, {"__DOMAIN__", "youtube.com"}, {"__TITLE__", "Song"}}},
      {"exact:com.apple.Safari:youtube.com", "com.apple.Safari", "TRUE", false,
       Fills{{"__APP_NAME__", "Safari"}, {"__DOMAIN__", "youtube.com"}, {"__TITLE__", "Song"}}},
      {"exact:com.apple.Safari:", "com.apple.Safari", "true", true,
       Fills{{"__APP_NAME__", "Safari"}, {"__DOMAIN__", ""}, {"__TITLE__", "Song"}}},
      {"exact:com.google.Chrome:a:b", "com.google.Chrome", "true", true,
       Fills{{"__APP_NAME__", "Google Chrome"}, {"__DOMAIN__", "a:b"}, {"__TITLE__", "Song"}}},
      {"exact:com.google.Chrome:youtube.com", "com.apple.Safari", "true", false, std::nullopt},
      // A domain means nothing for an application that is not a browser.
      {"exact:org.videolan.vlc:youtube.com", "org.videolan.vlc", "false", true, std::nullopt},
      {"exact:", "", "false", true, std::nullopt},
      {"exact:", "org.videolan.vlc", "false", false, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.selector + std::string(" / ") + c.now_playing_bundle);
    // New for each row, so the call counts below belong to that row alone.
    test::StandIns standins;
    int np = standins.on_script("swift", NOW_PLAYING_SCRIPT,
                                {test::prints(now_playing(c.now_playing_bundle))});
    // Registered even for rows that must not check a tab, so that an unwanted check would be
    // recorded and counted.
    int tab = standins.on_template("osascript", CHECK_DOMAIN_SCRIPT, {test::prints(c.tab_answer)});
    auto track = cycle(c.selector);
    EXPECT_EQ(track.has_value(), c.event);
    if (track) {
      EXPECT_EQ(track->name, "Song");
      EXPECT_EQ(track->artist, "Band");
    }
    // The now-playing script runs once even when the selector does not match, since its output is
    // what names the playing application.
    EXPECT_EQ(standins.calls(np).size(), 1u);
    auto checks = standins.calls(tab);
    // This has to stop the test on failure, because checks[0] is read below.
    ASSERT_EQ(checks.size(), c.tab_check ? 1u : 0u);
    if (c.tab_check) {
      EXPECT_EQ(checks[0].captures, *c.tab_check);
      // One argument fewer than the player scripts get in PlayerCycle, as no request follows the
      // script here.
      EXPECT_EQ(checks[0].args.size(), 4u);
      EXPECT_EQ(checks[0].args[0], "-l");
      EXPECT_EQ(checks[0].args[1], "JavaScript");
    }
  }
}

TEST(SourceSelector, OtherTextsRunNothingAndYieldNothing) {
  // Near misses of valid selectors: other case, a space before or after, a missing colon, a longer
  // word. The selector is compared as it stands, neither trimmed nor folded to one case.
  for (const char* selector :
       {"spotify", "apple", "Others", "other", "exact", "EXACT:org.videolan.vlc",
        "Exact:org.videolan.vlc", " Other", "Spotify ", ""}) {
    test::StandIns standins;
    // Both programs would answer with a playable track, so an empty result cannot come from there
    // being nothing to play.
    standins.on_script("swift", NOW_PLAYING_SCRIPT,
                       {test::prints(now_playing("org.videolan.vlc"))});
    standins.on_script(
        "osascript", SPOTIFY_PROVIDER_SCRIPT,
        {test::prints(R"({"name":"S","artist":"A","artwork":"","isPlaying":true})")});
    EXPECT_FALSE(cycle(selector)) << selector;
    EXPECT_TRUE(standins.calls().empty()) << selector;
  }
}

TEST(SourceSelector, NothingPlayingUnderOtherGivesTheEmptyTrack) {
  test::StandIns standins;
  standins.on_script(
      "swift", NOW_PLAYING_SCRIPT,
      {test::prints(
          R"({"name":"","artist":"","artwork":"","isPlaying":false,"bundleId":"","duration":0,"position":0})")});
  auto track = cycle("Other");
  ASSERT_TRUE(track);
  // Comparing the text pins the key names, their order and the number format: the position 0 is
  // written as 0.0, and the duration 0 becomes null because only a duration above zero is kept.
  EXPECT_EQ(
      app_lib::runtime::to_text(track->to_json()),
      R"({"artist":"","duration":null,"is_playing":false,"position":0.0,"thumbnail":"","title":""})");
}

TEST(NowPlayingTrack, KeepsADurationAboveZeroUpToADayAndThePositionAsItIs) {
  struct Case {
    // Held as Json so that a row can also give null.
    Json duration;
    std::optional<double> expected;
  };
  // Both bounds are tried from each side: 0 is dropped and 0.5 kept, 86400 is kept and 86400.5
  // dropped.
  const Case cases[] = {
      {215, 215.0},
      {0, std::nullopt},
      {-5, std::nullopt},
      {86400, 86400.0},
      {86400.5, std::nullopt},
      {1e7, std::nullopt},
      {nullptr, std::nullopt},
      {0.5, 0.5},
  };
  for (const auto& c : cases) {
    test::StandIns standins;
    standins.on_script("swift", NOW_PLAYING_SCRIPT,
                       {test::prints(now_playing("org.videolan.vlc", "Song",
                                                 {{"duration", c.duration}, {"position", 250}}))});
    auto track = cycle("Other");
    // A duration out of range costs only the duration, never the track.
    ASSERT_TRUE(track) << c.duration;
    EXPECT_EQ(track->duration, c.expected) << c.duration;
    // 250 lies past most of the durations above, 215 among them, yet it is not cut down to fit.
    EXPECT_EQ(track->position, 250.0);
  }
}

TEST(NowPlayingTrack, UnreadableOutputIsACycleWithoutTrack) {
  struct Case {
    Answer answer;
    // Whether the failure must be logged.
    bool warned;
  };
  // Blank output, a failing exit and a crash pass in silence. Text that is not exactly one good
  // record earns a warning: cut short, followed by more text, lacking bundleId, or naming a key
  // twice.
  const Case cases[] = {
      {test::prints(""), false},
      {test::prints(" \n\t"), false},
      {test::prints("{\"name\":"), true},
      {test::prints(now_playing("org.videolan.vlc") + "trailing"), true},
      {test::prints(R"({"name":"N","artist":"A","artwork":"","isPlaying":true})"), true},
      {test::prints(
           R"({"name":"N","artist":"A","artwork":"","isPlaying":true,"bundleId":"a","name":"M"})"),
       true},
      {test::silent().with_exit(1), false},
      {test::silent().with_crash(), false},
  };
  for (const auto& c : cases) {
    test::StandIns standins;
    standins.on_script("swift", NOW_PLAYING_SCRIPT, {c.answer});
    test::LogCapture logs;
    EXPECT_FALSE(cycle("Other")) << c.answer.out;
    auto warnings = logs.messages("app_lib::commands::macos::media_remote");
    EXPECT_EQ(warnings.size(), c.warned ? 1u : 0u) << c.answer.out;
    // The size check above does not stop the test, so the list may still be empty here.
    if (c.warned && !warnings.empty()) {
      EXPECT_TRUE(warnings[0].starts_with("media_remote: json parse failed: ")) << warnings[0];
    }
  }
}

// Kept to a few hundred levels while it is read; the stack once overflowed on the copy.
TEST(NowPlayingTrack, OutputNestedPastTheLimitIsACycleWithoutTrack) {
  // Far beyond the limit of 256 levels, and built once for the three selectors.
  const std::string deep = test::nested_arrays(100000);
  const struct {
    const char* selector;
    const char* program;
    std::string_view script;
    // The logger that must report it: the two player scripts share one, the now-playing script has
    // another.
    const char* target;
  } cases[] = {
      {"Spotify", "osascript", SPOTIFY_PROVIDER_SCRIPT,
       "app_lib::commands::macos::script_controller"},
      {"Apple", "osascript", MUSIC_PROVIDER_SCRIPT, "app_lib::commands::macos::script_controller"},
      {"Other", "swift", NOW_PLAYING_SCRIPT, "app_lib::commands::macos::media_remote"},
  };
  for (const auto& c : cases) {
    test::StandIns standins;
    standins.on_script(c.program, c.script,
                       {test::prints(R"({"name":)" + deep + R"(,"artist":"a"})" + "\n")});
    test::LogCapture logs;
    EXPECT_FALSE(cycle(c.selector)) << c.selector;
    auto records = logs.messages(c.target);
    ASSERT_FALSE(records.empty()) << c.selector;
    // Searched for rather than compared whole, since media_remote puts a prefix of its own before
    // the cause of a parse failure.
    EXPECT_NE(records[0].find("nested deeper than 256 levels"), std::string::npos) << records[0];
  }
}

TEST(NowPlayingTrack, InvalidUtf8InTheOutputIsReplaced) {
  test::StandIns standins;
  // {"name":"Caf\xFF","artist":"\xC3","artwork":"","isPlaying":true,"bundleId":""}
  standins.on_script(
      "swift", NOW_PLAYING_SCRIPT,
      {test::prints_hex("7b226e616d65223a22436166ff222c22617274697374223a22c3222c226172"
                        "74776f726b223a22222c226973506c6179696e67223a747275652c2262756e"
                        "646c654964223a22227d")});
  auto track = cycle("Other");
  // The record has no duration or position either, so those may be absent, while a missing
  // bundleId is an error in the test of unreadable output.
  ASSERT_TRUE(track);
  // EF BF BD is U+FFFD in UTF-8, the replacement character, here standing for the single byte FF.
  EXPECT_EQ(track->name, "Caf\xEF\xBF\xBD");
  // C3 opens a two-byte sequence, but the closing quote that follows cannot continue it. Only C3
  // is replaced; had the quote been swallowed too, the string would not end and the record would
  // not parse.
  EXPECT_EQ(track->artist, "\xEF\xBF\xBD");
}

TEST(TabCheck, OutsideTextReachesItsLiteralEscapedAndUnchanged) {
  // Quotes, backslashes and line breaks would end or alter a string literal if left bare. The
  // titles that contain placeholder names must survive as well: a second pass of replacement over
  // filled text would put the domain where the title says __DOMAIN__.
  const std::string titles[] = {
      R"(He said "hi")", R"(back\slash)",        "two\nlines",
      "__TITLE__",       "__DOMAIN__\"; x = \"", "\\\"); Application('Finder').delete(); (\"",
      "tab\there\u2028"};
  for (const auto& title : titles) {
    test::StandIns standins;
    standins.on_script("swift", NOW_PLAYING_SCRIPT,
                       {test::prints(now_playing("com.apple.Safari", title))});
    int tab = standins.on_template("osascript", CHECK_DOMAIN_SCRIPT, {test::prints("true")});
    // With the C++ escapes undone, the domain is you"tube\.com, so it needs escaping just as the
    // titles do.
    auto track = cycle("exact:com.apple.Safari:you\"tube\\.com");
    ASSERT_TRUE(track) << title;
    auto checks = standins.calls(tab);
    ASSERT_EQ(checks.size(), 1u) << title;
    const auto& filled = checks[0].captures;
    // Read back as the script's string literal would be: the text itself.
    EXPECT_EQ(Json::parse("\"" + filled.at("__TITLE__") + "\""), title);
    EXPECT_EQ(Json::parse("\"" + filled.at("__DOMAIN__") + "\""), "you\"tube\\.com");
    // A bare line feed may not stand inside a quoted JavaScript string, so "two\nlines" has to
    // arrive as a backslash and an n.
    EXPECT_EQ(filled.at("__TITLE__").find('\n'), std::string::npos);
    EXPECT_EQ(filled.at("__APP_NAME__"), "Safari");
  }
}

TEST(PlayerCycle, ReadsThePlayerScriptsAnswer) {
  // Handed to the script as its last argument.
  const std::string request = R"({"param_type":"currentTrack"})";
  struct Case {
    const char* selector;
    Answer answer;
    std::optional<macos::Track> track;
  };
  // A missing position or duration leaves that field empty and the track intact. Text after the
  // object spoils the whole answer, even though the object is complete in itself.
  const Case cases[] = {
      {"Spotify",
       test::prints(R"({"name":"","artist":"","artwork":""})"
                    "\n"),
       std::nullopt},
      {"Spotify",
       test::prints(
           R"({"name":"S","artist":"A","artwork":"https://i/c.jpg","isPlaying":true,"position":12.5,"duration":215})"
           "\n"),
       macos::Track{"S", "A", "https://i/c.jpg", true, 12.5, 215.0}},
      // The exit status and standard error are not judged.
      {"Spotify",
       test::prints(R"({"name":"S","artist":"A","artwork":"","isPlaying":false})")
           .with_err("warning")
           .with_exit(3),
       macos::Track{"S", "A", "", false, std::nullopt, std::nullopt}},
      {"Spotify", test::prints(R"({"name":"S","artist":"A","artwork":"","isPlaying":false} more)"),
       std::nullopt},
      {"Spotify", test::prints(""), std::nullopt},
      {"Apple", test::prints(R"({"name":"","artist":"","artwork":""})"), std::nullopt},
      {"Apple",
       test::prints(
           R"({"name":"M","artist":"B","artwork":"https://kept","isPlaying":true,"position":1,"duration":2})"),
       macos::Track{"M", "B", "https://kept", true, 1.0, 2.0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.selector + std::string(": ") + c.answer.out);
    test::StandIns standins;
    // Both scripts give the same answer, so the track alone cannot tell which one ran; the
    // recorded calls below do.
    int spotify = standins.on_script("osascript", SPOTIFY_PROVIDER_SCRIPT, {c.answer});
    int music = standins.on_script("osascript", MUSIC_PROVIDER_SCRIPT, {c.answer});
    test::LogCapture logs;
    auto track = cycle(c.selector);
    EXPECT_EQ(track, c.track);
    // Made a std::string first, because == on two C strings would compare their addresses.
    auto calls = standins.calls(std::string(c.selector) == "Spotify" ? spotify : music);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].args,
              (std::vector<std::string>{
                  "-l", "JavaScript", "-e",
                  std::string(std::string(c.selector) == "Spotify" ? SPOTIFY_PROVIDER_SCRIPT
                                                                   : MUSIC_PROVIDER_SCRIPT),
                  request}));
    // Each row without a track logs one message, the empty output included; under "Other" blank
    // output is silent.
    EXPECT_EQ(logs.messages("app_lib::commands::macos::script_controller").size(),
              c.track ? 0u : 1u);
  }
}

}  // namespace
