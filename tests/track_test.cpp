/*
 * Tests the conversions around a track: the JSON text a script prints becomes a Track or a
 * MediaRemoteInfo, a Track becomes the event for the pages, and a request becomes the text for the
 * player script. Reading is strict, and a failure comes back as an error value, not as an
 * exception. The tests work on texts alone and start no script. Raw string literals hold the JSON
 * so that its quotes and backslashes appear as the parser gets them.
 */
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "commands/macos/media_remote.hpp"
#include "commands/macos/script_controller.hpp"
#include "commands/macos/track.hpp"
#include "support/fixtures.hpp"

namespace {

using app_lib::commands::macos::MediaRemoteInfo;
using app_lib::commands::macos::ScriptController;
using app_lib::commands::macos::Track;
using app_lib::runtime::Json;

// Stands for missing seconds inside a Track and, as a whole expected value, for a reading that has
// to fail.
constexpr auto kNone = std::nullopt;

TEST(TrackReading, AcceptsTheScriptsFormsAndRejectsEverythingElse) {
  struct Case {
    const char* text;
    std::optional<Track> track;  // none: the reading fails
  };
  // White space around the object and unknown keys are accepted, but a repeated key fails even
  // when it is unknown. name, artist, artwork and isPlaying must be present with the right type.
  // position and duration may be missing or null, yet a duration of "215" as text fails. Whole
  // numbers become doubles, so 215 reads as 215.0.
  const Case cases[] = {
      {R"({"name":"N","artist":"A","artwork":"u","isPlaying":true,"position":12.5,"duration":215})"
       "\n",
       Track{"N", "A", "u", true, 12.5, 215.0}},
      {"  \t{\"name\":\"\",\"artist\":\"\",\"artwork\":\"\",\"isPlaying\":false}\r\n",
       Track{"", "", "", false, kNone, kNone}},
      {R"({"name":"N","artist":"A","artwork":"","isPlaying":false,"position":null,"duration":null})",
       Track{"N", "A", "", false, kNone, kNone}},
      {R"({"extra":[1,{"x":2}],"name":"N","artist":"A","artwork":"","isPlaying":true,"position":3})",
       Track{"N", "A", "", true, 3.0, kNone}},
      // The player script's answer while the player is not running.
      {R"({"name":"","artist":"","artwork":""})", kNone},
      {R"({"name":"N","artist":"A","artwork":"","isPlaying":true} x)", kNone},
      {R"({"name":"N","artist":"A","artwork":"","isPlaying":true}{})", kNone},
      {R"({"name":"N","name":"M","artist":"A","artwork":"","isPlaying":true})", kNone},
      {R"({"name":"N","artist":"A","artwork":"","isPlaying":true,"extra":1,"extra":2})", kNone},
      {R"({"name":"N","artist":"A","artwork":"","isPlaying":"true"})", kNone},
      {R"({"name":"N","artist":"A","artwork":"","isPlaying":null})", kNone},
      {R"({"name":null,"artist":"A","artwork":"","isPlaying":true})", kNone},
      {R"({"name":"N","artist":"A","artwork":"","isPlaying":true,"duration":"215"})", kNone},
      {R"({"name":"N","artist":"A","isPlaying":true})", kNone},
      {R"(["name","N"])", kNone},
      {"", kNone},
      {"{", kNone},
  };
  for (const auto& c : cases) {
    auto track = Track::from_json(c.text);
    if (c.track) {
      ASSERT_TRUE(track) << c.text << ": " << track.error();
      EXPECT_EQ(*track, *c.track) << c.text;
    } else {
      EXPECT_FALSE(track) << c.text;
    }
  }
}

TEST(TrackReading, NamesTheRepeatedKeyAndTheWrongType) {
  // Both messages are compared word for word: the first has to name the key that came twice, the
  // second has to show the value found and the type expected.
  auto repeated =
      Track::from_json(R"({"name":"a","artist":"b","artwork":"","isPlaying":true,"artist":"c"})");
  ASSERT_FALSE(repeated);
  EXPECT_EQ(repeated.error(), "duplicate field `artist`");
  auto wrong = Track::from_json(R"({"name":"a","artist":"b","artwork":"","isPlaying":"yes"})");
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error(), R"(invalid type: string "yes", expected a boolean)");
}

TEST(TrackReading, RefusesNestingPastTheLimitBeforeBuildingIt) {
  // name goes in as raw JSON, so a caller can pass an array or an object as well as a quoted text.
  const auto track_with = [](const std::string& name) {
    return R"({"name":)" + name + R"(,"artist":"a","artwork":"","isPlaying":true})";
  };
  // The same object with a bundleId, without which MediaRemoteInfo would fail for another reason
  // than the nesting.
  const auto info_with = [](const std::string& name) {
    return R"({"name":)" + name + R"(,"artist":"a","artwork":"","isPlaying":true,"bundleId":"b"})";
  };
  const std::string too_deep = "nested deeper than 256 levels";
  // The outer object counts as one level. 256 arrays in it make 257 levels, and an object holding
  // 255 arrays makes 1 + 1 + 255 = 257 as well; both are one too many. The 100000 arrays stand for
  // a text whose recursive reading would exhaust the stack, so the limit has to act before a value
  // is built.
  for (const auto& name : {test::nested_arrays(100000), test::nested_arrays(256),
                           "{\"k\":" + test::nested_arrays(255) + "}"}) {
    auto track = Track::from_json(track_with(name));
    ASSERT_FALSE(track);
    EXPECT_EQ(track.error(), too_deep);
    auto info = MediaRemoteInfo::from_json(info_with(name));
    ASSERT_FALSE(info);
    EXPECT_EQ(info.error(), too_deep);
  }
  // At the limit the text is read, and found to be no text.
  auto at_limit = Track::from_json(track_with(test::nested_arrays(255)));
  // 1 + 255 = 256 levels are still allowed, so the error is now about the type of name and no
  // longer about depth.
  ASSERT_FALSE(at_limit);
  EXPECT_EQ(at_limit.error(), "invalid type: sequence, expected a string");
  // Brackets in a text are no nesting.
  auto in_text = Track::from_json(track_with("\"" + std::string(1000, '[') + "\""));
  ASSERT_TRUE(in_text) << in_text.error();
  EXPECT_EQ(in_text->name, std::string(1000, '['));
}

TEST(TrackEvent, TrimsQuotesFromTheEndsAndBackslashesFromTitleAndArtist) {
  struct Case {
    const char* name;
    const char* artist;
    const char* artwork;
    const char* title_out;
    const char* artist_out;
    const char* thumbnail_out;
  };
  // Quotes are trimmed from the ends first and backslashes dropped afterwards. The artist \"x\"
  // shows the order: its first character is a backslash, so only the last quote goes, and dropping
  // the backslashes then leaves "x with its leading quote; the other order would give x. Quotes
  // inside a text stay, and the artwork keeps its backslashes. A text made of quotes alone becomes
  // empty.
  const Case cases[] = {
      {R"("Song")", R"(""Band"")", R"("https://c/x.jpg")", "Song", "Band", "https://c/x.jpg"},
      {R"(It's "live" now)", "A", "", R"(It's "live" now)", "A", ""},
      {R"(a\b\\c)", R"(\"x\")", R"(C:\path\"")", "abc", R"("x)", R"(C:\path\)"},
      {R"(""")", R"(")", R"(""")", "", "", ""},
      {"", "", "", "", "", ""},
  };
  for (const auto& c : cases) {
    auto event = Track{c.name, c.artist, c.artwork, true, kNone, kNone}.to_json();
    EXPECT_EQ(event["title"], c.title_out) << c.name;
    EXPECT_EQ(event["artist"], c.artist_out) << c.artist;
    EXPECT_EQ(event["thumbnail"], c.thumbnail_out) << c.artwork;
  }
}

TEST(TrackEvent, HasSixKeysInSortedOrderWithNullForMissingOrNonFiniteSeconds) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    std::optional<double> position, duration;
    const char* text;
  };
  // JSON has no way to write NaN or an infinity, so those seconds become null like missing ones.
  // Zero is a real position and stays 0.0, and whole seconds keep their decimal part, as in 215.0.
  const Case cases[] = {
      {12.5, 215.0,
       R"({"artist":"","duration":215.0,"is_playing":false,"position":12.5,"thumbnail":"","title":""})"},
      {kNone, kNone,
       R"({"artist":"","duration":null,"is_playing":false,"position":null,"thumbnail":"","title":""})"},
      {nan, inf,
       R"({"artist":"","duration":null,"is_playing":false,"position":null,"thumbnail":"","title":""})"},
      {-inf, 0.0,
       R"({"artist":"","duration":0.0,"is_playing":false,"position":null,"thumbnail":"","title":""})"},
  };
  for (const auto& c : cases) {
    // Compared as text, because the order of the keys and the form of the numbers are part of what
    // is tested.
    EXPECT_EQ(app_lib::runtime::to_text(Track{"", "", "", false, c.position, c.duration}.to_json()),
              c.text);
  }
}

TEST(TrackReading, AnOverflowingNumberFailsTheReadingWithoutThrowing) {
  // 1e999 is well-formed JSON but beyond the largest double, about 1.8e308. The parser's overflow
  // has to arrive as an error that quotes the number.
  auto track =
      Track::from_json(R"({"name":"","artist":"","artwork":"","isPlaying":true,"position":1e999})");
  ASSERT_FALSE(track);
  EXPECT_NE(track.error().find("1e999"), std::string::npos) << track.error();
}

TEST(PlayerRequest, GenerateJsonWritesSortedCompactKeys) {
  // Arguments that are not given are left out instead of written as null. The number is sent as
  // text, so 5 becomes "5", and a quote inside the query is escaped.
  EXPECT_EQ(ScriptController::generate_json(), R"({"param_type":"currentTrack"})");
  EXPECT_EQ(ScriptController::generate_json(5, "x"),
            R"({"id":"5","param_type":"currentTrack","query":"x"})");
  EXPECT_EQ(ScriptController::generate_json(-3), R"({"id":"-3","param_type":"currentTrack"})");
  EXPECT_EQ(ScriptController::generate_json(std::nullopt, "a\"b"),
            R"({"param_type":"currentTrack","query":"a\"b"})");
}

TEST(NowPlayingRecord, RequiresTheBundleIdentifierBesideTheTrackFields) {
  auto info = MediaRemoteInfo::from_json(
      R"({"bundleId":"org.videolan.vlc","duration":240,"position":10,"artwork":"","isPlaying":true,"artist":"A","name":"N"})");
  ASSERT_TRUE(info) << info.error();
  EXPECT_EQ(info->bundle_id, "org.videolan.vlc");
  EXPECT_EQ(info->duration, 240.0);
  EXPECT_EQ(info->position, 10.0);
  // The same fields would make a valid Track; here the missing bundleId makes the reading fail,
  // and so does a repeated one below.
  EXPECT_FALSE(
      MediaRemoteInfo::from_json(R"({"name":"N","artist":"A","artwork":"","isPlaying":true})"));
  EXPECT_FALSE(MediaRemoteInfo::from_json(
      R"({"name":"N","artist":"A","artwork":"","isPlaying":true,"bundleId":"a","bundleId":"b"})"));
}

}  // namespace
