#include <future>

#include <gtest/gtest.h>

#include "lib/dispatcher.hpp"
#include "shell/plugins.hpp"
#include "support/fixtures.hpp"

namespace {

using namespace std::chrono_literals;
using shell::Json;

const char* const kStores[] = {"settings.json", "provider.json", "theme.json"};

struct ResetFixture : testing::Test {
  test::FakeApp fake;
  std::filesystem::path dir = fake.data_dir();

  ResetFixture() {
    shell::autostart_plugin()(fake.app);
    shell::store_plugin(20ms)(fake.app);
  }
  shell::StoreService& stores() { return fake.app.state().get<shell::StoreService>(); }
  shell::Autostart& autostart() { return fake.app.state().get<shell::Autostart>(); }

  shell::Reply reset() {
    std::promise<shell::Reply> reply;
    shell::Invocation call{"reset_app_data", Json::object(),
                           [&](shell::Reply r) { reply.set_value(std::move(r)); }};
    EXPECT_TRUE(app_lib::make_dispatcher()(fake.app, call));
    return reply.get_future().get();
  }
};

TEST_F(ResetFixture, WithNoFilesRepliesNullAndStillTurnsLaunchAtLoginOff) {
  ASSERT_TRUE(autostart().enable());
  auto reply = reset();
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ(*reply, Json(nullptr));
  EXPECT_FALSE(*autostart().is_enabled());
  for (auto name : kStores) EXPECT_EQ((*stores().open(name))->length(), 0u);
}

TEST_F(ResetFixture, EmptiesTheStoresDeletesTheFilesAndWritesEmptyStoresBack) {
  test::write_file(dir / "settings.json", R"({"language":"fr","always-on-top":true})");
  test::write_file(dir / "provider.json", R"({"provider":"Apple"})");
  test::write_file(dir / "theme.json", R"({"theme_data":{"themeSlug":"neon"}})");
  test::write_file(dir / "vault.hold", "sealed");
  auto settings = *stores().open("settings.json");
  ASSERT_EQ(settings->get("language"), Json("fr"));

  ASSERT_TRUE(reset());
  EXPECT_FALSE(std::filesystem::exists(dir / "vault.hold"));
  EXPECT_EQ(settings->length(), 0u);
  // One notification per key the stores held, none for other keys.
  std::vector<std::string> removed;
  for (const auto& e : fake.windows.events("store://change")) {
    auto payload = Json::parse(e.payload);
    EXPECT_FALSE(payload["exists"].get<bool>());
    removed.push_back(payload["key"]);
  }
  EXPECT_EQ(removed,
            (std::vector<std::string>{"language", "always-on-top", "provider", "theme_data"}));
  for (auto name : kStores) {
    EXPECT_TRUE(test::eventually([&] { return std::filesystem::exists(dir / name); })) << name;
    EXPECT_EQ(Json::parse(test::read_file(dir / name)), Json::object()) << name;
  }
}

TEST_F(ResetFixture, StopsAtTheFirstFileThatCannotBeDeleted) {
  // A folder in the place of settings.json cannot be deleted as a file, not even by root.
  std::filesystem::create_directories(dir / "settings.json" / "inside");
  test::write_file(dir / "provider.json", R"({"provider":"Apple"})");
  test::write_file(dir / "theme.json", "{}");
  test::write_file(dir / "vault.hold", "sealed");
  auto provider = *stores().open("provider.json");

  auto reply = reset();
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error(), "Is a directory (os error 21)");
  for (auto name : {"settings.json", "provider.json", "theme.json", "vault.hold"}) {
    EXPECT_TRUE(std::filesystem::exists(dir / name)) << name;
  }
  EXPECT_EQ(provider->length(), 0u);
}

TEST_F(ResetFixture, RepliesTheErrorWhenThereIsNoDataFolder) {
  test::ScopedEnv no_data("XDG_DATA_HOME", std::nullopt);
  test::ScopedEnv no_home("HOME", std::nullopt);
  auto reply = reset();
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error(), "unknown path: the home directory is not set");
}

}  // namespace
