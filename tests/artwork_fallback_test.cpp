#include <gtest/gtest.h>

#include "commands/macos/artwork_fallback.hpp"
#include "commands/macos/init.hpp"
#include "commands/macos/scripts.hpp"
#include "support/log_capture.hpp"
#include "support/standin.hpp"

namespace {

namespace macos = app_lib::commands::macos;
using app_lib::runtime::Json;
using macos::artwork_fallback::ArtworkCache;
using macos::artwork_fallback::build_cache_key;
using macos::artwork_fallback::is_valid_base64;
using macos::scripts::ARTWORK_FALLBACK_SCRIPT;
using macos::scripts::MUSIC_PROVIDER_SCRIPT;
using test::Answer;

constexpr const char* kLog = "app_lib::commands::macos::artwork_fallback";

Answer music_track(const std::string& name, const std::string& artist, const std::string& artwork) {
  Json record = {{"name", name},      {"artist", artist}, {"artwork", artwork},
                 {"isPlaying", true}, {"position", 1},    {"duration", 2}};
  return test::prints(app_lib::runtime::to_text(record) + "\n");
}

// The key is artist, a plus sign, then title. Letters outside ASCII must fold too, or one track
// spelled in two cases would take two cache entries.
TEST(CoverKey, LowerCasesArtistAndTitleFully) {
  EXPECT_EQ(build_cache_key("Band", "Song"), "band+song");
  EXPECT_EQ(build_cache_key("SIGUR RÓS", "ÁGÆTIS BYRJUN"),
            build_cache_key("sigur rós", "ágætis byrjun"));
  EXPECT_EQ(build_cache_key("ДЖАЗ", "ŁÓDŹ"), "джаз+łódź");
  EXPECT_EQ(build_cache_key("", ""), "+");
  // Lower-casing that lengthens the text (İ becomes i and a combining dot).
  EXPECT_EQ(build_cache_key("\xC4\xB0", "x"), "i\xCC\x87+x");
}

TEST(CoverData, OnlyCanonicalStandardBase64IsValid) {
  struct Case {
    const char* text;
    bool valid;
  };
  const Case cases[] = {
      {"QUJD", true},  {"QUI=", true},  {"QQ==", true},  {"/+9a", true},    {"QUJDRA==", true},
      {"QR==", false}, {"QUJ=", false}, {"QUJ", false},  {"QUJDRA", false}, {"QU=D", false},
      {"====", false}, {"Q===", false}, {"-_9a", false}, {"QU JD", false},  {"QUJD\n", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_valid_base64(c.text), c.valid) << c.text;
}

TEST(CoverCompletion, FillsAMissingCoverFromTheScriptAndCachesOnlyAFoundOne) {
  struct Case {
    const char* artwork;     // what Music's script gave
    Answer cover;            // what the cover script does
    const char* thumbnail;   // in the event
    std::size_t cover_runs;  // over two cycles of the same track
    const char* warning;     // or empty
  };
  // An empty artwork and a bare data prefix both count as missing; a link is kept and costs no
  // script run. Blanks around the script's output are trimmed. Without a usable cover the track
  // keeps the artwork it came with, and nothing is cached. Empty output and a failed exit are
  // silent, while bad data is logged.
  const Case cases[] = {
      {"", test::prints("QUJD\n"), "data:image/jpg;base64,QUJD", 1, ""},
      {"data:image/jpg;base64,", test::prints("  QUJD  \n"), "data:image/jpg;base64,QUJD", 1, ""},
      {"https://cover", test::prints("QUJD"), "https://cover", 0, ""},
      {"", test::prints(""), "", 2, ""},
      {"", test::prints("QUJ\n"), "", 2, "artwork fallback: invalid base64 data"},
      {"data:image/jpg;base64,", test::prints("%%%%"), "data:image/jpg;base64,", 2,
       "artwork fallback: invalid base64 data"},
      {"", test::silent().with_exit(1), "", 2, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.artwork) + " / " + c.cover.out);
    test::StandIns standins;
    standins.on_script("osascript", MUSIC_PROVIDER_SCRIPT,
                       {music_track("Song", "Band", c.artwork)});
    int cover = standins.on_script("swift", ARTWORK_FALLBACK_SCRIPT, {c.cover});
    test::LogCapture logs;
    ArtworkCache cache;
    // Both cycles see the same track, so 1 run means the cache answered the second, and 2 runs
    // mean the first stored nothing.
    for (int i = 0; i < 2; ++i) {
      auto track = macos::init::run_cycle("Apple", cache, {});
      ASSERT_TRUE(track);
      EXPECT_EQ(track->to_json()["thumbnail"], c.thumbnail);
    }
    EXPECT_EQ(standins.calls(cover).size(), c.cover_runs);
    auto calls = standins.calls(cover);
    if (!calls.empty()) {
      EXPECT_EQ(calls[0].args,
                (std::vector<std::string>{"-e", std::string(ARTWORK_FALLBACK_SCRIPT)}));
    }
    auto warnings = logs.messages(kLog);
    if (*c.warning) {
      ASSERT_EQ(warnings.size(), 2u);
      EXPECT_EQ(warnings[0], c.warning);
    } else {
      EXPECT_TRUE(warnings.empty());
    }
  }
}

TEST(CoverCompletion, TheCacheAnswersTheSameTrackInAnotherLetterCase) {
  test::StandIns standins;
  standins.on_script("osascript", MUSIC_PROVIDER_SCRIPT,
                     {music_track("Ágætis Byrjun", "Sigur Rós", ""),
                      music_track("ÁGÆTIS BYRJUN", "SIGUR RÓS", "data:image/jpg;base64,"),
                      music_track("Other Song", "Sigur Rós", "")});
  // Two answers for three tracks: the second track's key folds to that of the first, so it gets
  // QUJD from the cache, and REVG is left for the third.
  int cover = standins.on_script("swift", ARTWORK_FALLBACK_SCRIPT,
                                 {test::prints("QUJD"), test::prints("REVG")});
  ArtworkCache cache;
  std::vector<std::string> thumbnails;
  for (int i = 0; i < 3; ++i) {
    auto track = macos::init::run_cycle("Apple", cache, {});
    ASSERT_TRUE(track);
    thumbnails.push_back(track->artwork);
  }
  EXPECT_EQ(thumbnails,
            (std::vector<std::string>{"data:image/jpg;base64,QUJD", "data:image/jpg;base64,QUJD",
                                      "data:image/jpg;base64,REVG"}));
  EXPECT_EQ(standins.calls(cover).size(), 2u);
  EXPECT_EQ(cache.size(), 2u);
}

TEST(CoverCompletion, ANewTrackEachCycleLeavesTheCacheAtItsCapacity) {
  constexpr int kTracks = 3 * static_cast<int>(ArtworkCache::kCapacity);
  std::vector<Answer> tracks, covers;
  for (int i = 0; i < kTracks; ++i) {
    tracks.push_back(music_track("Song " + std::to_string(i), "Band", ""));
    // The added A's come in fours to keep each cover valid base64: 8 characters for the first
    // track, 12 for the second.
    covers.push_back(test::prints("QUJD" + std::string(4 * (i + 1), 'A')));
  }
  test::StandIns standins;
  standins.on_script("osascript", MUSIC_PROVIDER_SCRIPT, tracks);
  int cover = standins.on_script("swift", ARTWORK_FALLBACK_SCRIPT, covers);
  ArtworkCache cache;
  for (int i = 0; i < kTracks; ++i) ASSERT_TRUE(macos::init::run_cycle("Apple", cache, {}));
  EXPECT_EQ(cache.size(), ArtworkCache::kCapacity);
  EXPECT_EQ(standins.calls(cover).size(), static_cast<std::size_t>(kTracks));
}

TEST(CoverCompletion, SpotifyAndOtherSourcesNeverRunTheCoverScript) {
  test::StandIns standins;
  standins.on_script("osascript", macos::scripts::SPOTIFY_PROVIDER_SCRIPT,
                     {music_track("Song", "Band", "")});
  standins.on_script(
      "swift", macos::scripts::NOW_PLAYING_SCRIPT,
      {test::prints(R"({"name":"S","artist":"A","artwork":"","isPlaying":true,"bundleId":"x"})")});
  // Registered with a usable cover, so a wrong run would show both as a call and as artwork on the
  // track.
  int cover = standins.on_script("swift", ARTWORK_FALLBACK_SCRIPT, {test::prints("QUJD")});
  ArtworkCache cache;
  for (const char* selector : {"Spotify", "Other", "exact:x"}) {
    auto track = macos::init::run_cycle(selector, cache, {});
    ASSERT_TRUE(track) << selector;
    EXPECT_EQ(track->artwork, "") << selector;
  }
  EXPECT_TRUE(standins.calls(cover).empty());
}

}  // namespace
