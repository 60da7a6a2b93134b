/*
 * Tests the theme commands through the dispatcher and follows their effect to three places: the
 * reply, theme.json on disk and the events the windows recorded. The fixture builds a fresh
 * application for each test and installs the store plugin before any command runs. Replies and
 * files are mostly compared as dumped text, so that a changed key order fails too. The first test
 * is a table of stored files; the later ones check saving, repeated saving, resetting and failing.
 */
#include <future>
#include <optional>

#include <gtest/gtest.h>

#include "commands/theme.hpp"
#include "lib/dispatcher.hpp"
#include "shell/plugins.hpp"
#include "support/fixtures.hpp"

namespace {

using namespace std::chrono_literals;
using app_lib::runtime::Json;

struct ThemeFixture : testing::Test {
  test::FakeApp fake;
  // Initialised from fake, which therefore has to be declared first.
  std::filesystem::path file = fake.data_dir() / "theme.json";

  ThemeFixture() { app_lib::shell::store_plugin(std::chrono::hours(1))(fake.app); }

  app_lib::shell::Reply call(const std::string& name, Json args = Json::object()) {
    // The handler captures this local promise by reference, which holds because the function does
    // not return before the reply has been set.
    std::promise<app_lib::shell::Reply> reply;
    app_lib::shell::Invocation invocation{
        name, std::move(args), [&](app_lib::shell::Reply r) { reply.set_value(std::move(r)); }};
    // EXPECT and not ASSERT, because ASSERT cannot be used in a function that returns a value.
    EXPECT_TRUE(app_lib::make_dispatcher()(fake.app, invocation));
    return reply.get_future().get();
  }
  app_lib::shell::Reply save(const std::string& slug, const std::string& variant,
                             const std::string& view) {
    return call("save_theme_store",
                {{"themeSlug", slug}, {"themeVariantId", variant}, {"view", view}});
  }
  // Reads the file on disk and not the store in memory, so it shows what a save has really
  // written. A text that is not JSON throws and fails the test.
  Json stored() { return Json::parse(test::read_file(file)); }
  std::size_t count(const std::string& event) { return fake.windows.events(event).size(); }
};

// The object a reply, an event and the stored theme_data share. A null argument means the field
// has no value, while an empty text stays an empty text.
Json theme(Json slug, Json variant, Json view) {
  return Json{{"themeSlug", slug}, {"themeVariantId", variant}, {"view", view}};
}

TEST_F(ThemeFixture, ReadsTheStoredValueOrMigratesTheLegacyKeys) {
  // The rules behind the rows: a theme_data object wins over the legacy keys even with fields
  // missing, but a theme_data that is a text or a number does not. Otherwise a legacy slug or
  // variant that is a text starts a migration, and the legacy view comes along. A legacy view
  // alone gives no theme and changes nothing, and a legacy slug of 7 counts as absent.
  struct Case {
    const char* name;
    std::optional<std::string> file;  // none: no theme.json
    Json reply;
    std::optional<Json> after;  // none: the file is left as it was
  };
  const Json null;
  const Case cases[] = {
      {"no file", std::nullopt, theme(null, null, null), std::nullopt},
      {"empty store", "{}", theme(null, null, null), std::nullopt},
      {"all legacy keys",
       R"({"theme_slug":"neon","variant_id":"v2","variant_slug":"dark","view":"<b>x</b>"})",
       theme("neon", "v2", "<b>x</b>"), Json{{"theme_data", theme("neon", "v2", "<b>x</b>")}}},
      {"legacy view alone", R"({"view":"<i>old</i>"})", theme(null, null, null), std::nullopt},
      {"legacy slug alone", R"({"theme_slug":"neon"})", theme("neon", null, null),
       Json{{"theme_data", theme("neon", null, null)}}},
      {"legacy slug and view", R"({"theme_slug":"neon","view":"<p/>"})",
       theme("neon", null, "<p/>"), Json{{"theme_data", theme("neon", null, "<p/>")}}},
      {"legacy slug a number", R"({"theme_slug":7,"variant_id":"v2"})", theme(null, "v2", null),
       Json{{"theme_data", theme(null, "v2", null)}}},
      {"legacy slug a number alone", R"({"theme_slug":7})", theme(null, null, null), std::nullopt},
      {"theme_data a text, legacy slug", R"({"theme_data":"neon","theme_slug":"old"})",
       theme("old", null, null), Json{{"theme_data", theme("old", null, null)}}},
      {"theme_data a number", R"({"theme_data":3})", theme(null, null, null), std::nullopt},
      {"theme_data view a number", R"({"theme_data":{"themeSlug":"neon","view":5}})",
       theme(null, null, null), std::nullopt},
      {"theme_data with missing and extra keys",
       R"({"theme_data":{"view":"<p/>","colour":"red"},"theme_slug":"old"})",
       theme(null, null, "<p/>"), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets an application and a folder of its own, so no case sees the file or the
    // loaded store of the one before. The fixture's own application stays unused here.
    test::FakeApp app;
    app_lib::shell::store_plugin(std::chrono::hours(1))(app.app);
    auto path = app.data_dir() / "theme.json";
    // Written before the command below, which is the first to read the store.
    if (c.file) test::write_file(path, *c.file);

    std::promise<app_lib::shell::Reply> reply;
    app_lib::shell::Invocation invocation{
        "get_theme_store", Json::object(),
        [&](app_lib::shell::Reply r) { reply.set_value(std::move(r)); }};
    ASSERT_TRUE(app_lib::make_dispatcher()(app.app, invocation));
    auto got = reply.get_future().get();
    ASSERT_TRUE(got) << got.error();
    EXPECT_EQ(got->dump(), c.reply.dump());  // dump: key order counts

    if (!c.after) {
      // Reading must not write when there is nothing to migrate: a missing file stays missing and
      // an existing one keeps its exact bytes.
      EXPECT_EQ(std::filesystem::exists(path), c.file.has_value());
      if (c.file) EXPECT_EQ(test::read_file(path), *c.file);
    } else {
      // After a migration the legacy keys are gone and theme_data is the one key left.
      EXPECT_EQ(Json::parse(test::read_file(path)).dump(), c.after->dump());
    }
  }
}

TEST_F(ThemeFixture, SaveWritesAtOnceDropsLegacyKeysAndAnnouncesTheValue) {
  // language is no theme key and has to survive the save, while variant_slug and view are legacy
  // keys and have to go.
  test::write_file(file, R"({"variant_slug":"dark","view":"<i>old</i>","language":"fr"})");
  auto reply = save("neon", "", "<b>x</b>");
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ(*reply, Json(nullptr));
  // Empty texts are values, not absent fields.
  EXPECT_EQ(stored().dump(),
            Json({{"language", "fr"}, {"theme_data", theme("neon", "", "<b>x</b>")}}).dump());
  auto events = fake.windows.events("theme-store-changed");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].payload, theme("neon", "", "<b>x</b>").dump());
  EXPECT_EQ(events[0].label, "");

  auto read = call("get_theme_store");
  ASSERT_TRUE(read);
  EXPECT_EQ(read->dump(), theme("neon", "", "<b>x</b>").dump());
}

TEST_F(ThemeFixture, SavingTheSameTextsTwiceWritesAndAnnouncesOnce) {
  ASSERT_TRUE(save("neon", "v2", "<b>x</b>"));
  // The count is taken after the first save and compared with itself later, so the test does not
  // depend on how many changes one save reports.
  auto changes = count("store://change");
  ASSERT_TRUE(save("neon", "v2", "<b>x</b>"));
  EXPECT_EQ(count("theme-store-changed"), 1u);
  EXPECT_EQ(count("store://change"), changes);

  // One differing text, here the variant, is enough to make it a new value.
  ASSERT_TRUE(save("neon", "v3", "<b>x</b>"));
  EXPECT_EQ(count("theme-store-changed"), 2u);
}

TEST_F(ThemeFixture, SavingAfterADataResetWritesAndAnnouncesAgain) {
  ASSERT_TRUE(save("neon", "v2", "<b>x</b>"));
  ASSERT_TRUE(call("reset_app_data"));
  // The reset has to clear the value in memory too. If the earlier texts still counted as current,
  // the save below would be taken for a repeat and would neither write nor announce.
  EXPECT_EQ(call("get_theme_store")->dump(), theme(nullptr, nullptr, nullptr).dump());
  ASSERT_TRUE(save("neon", "v2", "<b>x</b>"));
  EXPECT_EQ(count("theme-store-changed"), 2u);
  EXPECT_EQ(stored()["theme_data"], theme("neon", "v2", "<b>x</b>"));
}

// As at a first start: no theme, and the next save writes and announces one.
TEST_F(ThemeFixture, AFileThatIsNotAStoreIsMovedAsideAndReadsAsNoTheme) {
  // The text ends inside the view string, so it does not parse as JSON.
  const std::string cut = R"({"theme_data":{"themeSlug":"neon","themeVariantId":"v2","view":"<div)";
  test::write_file(file, cut);
  auto read = call("get_theme_store");
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(*read, theme(nullptr, nullptr, nullptr));
  std::vector<std::filesystem::path> aside;
  for (const auto& entry : std::filesystem::directory_iterator(fake.data_dir())) {
    if (entry.path().filename().string().starts_with("theme.json.damaged-"))
      aside.push_back(entry.path());
  }
  ASSERT_EQ(aside.size(), 1u);
  // The file moved aside keeps the damaged text byte for byte, so nothing the user had is lost.
  EXPECT_EQ(test::read_file(aside[0]), cut);
  ASSERT_TRUE(save("neon", "v2", ""));
  EXPECT_EQ(stored()["theme_data"], theme("neon", "v2", ""));
  EXPECT_EQ(count("theme-store-changed"), 1u);
}

TEST_F(ThemeFixture, AFailedWriteSendsNoEventAndKeepsTheValueInMemory) {
  ASSERT_TRUE(call("get_theme_store"));  // opens the store while the file can still be written
  // A folder with something in it stands where theme.json should go, so the write fails even for
  // root, whom file permissions would not stop. This needs the read above not to have created the
  // file.
  std::filesystem::create_directories(file / "inside");
  auto saved = save("neon", "v2", "<b>x</b>");
  ASSERT_FALSE(saved);
  EXPECT_FALSE(saved.error().empty());
  EXPECT_EQ(count("theme-store-changed"), 0u);
  // The store took the new value before the write failed, so a later read in the same run still
  // gives it.
  EXPECT_EQ(call("get_theme_store")->dump(), theme("neon", "v2", "<b>x</b>").dump());
}

TEST_F(ThemeFixture, SaveNeedsAllThreeTexts) {
  // view is missing. The command is refused before the store is touched, which is why no
  // theme.json appears.
  auto reply = call("save_theme_store", {{"themeSlug", "neon"}, {"themeVariantId", "v2"}});
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error(),
            "invalid args `view` for command `save_theme_store`: command save_theme_store missing "
            "required key view");
  EXPECT_FALSE(std::filesystem::exists(file));
}

}  // namespace
