/*
 * Runs the commands reset_app_data and reset_vault through the dispatcher on a fake app, then
 * compares what is left on disk, in stores that were open at the time and in an open vault. The
 * fixture installs the autostart and store plugins, and the tests reach their services through the
 * app's state; the vault plugin is added only by the test that saves records. Commands answer
 * through a callback that fills a promise, so a test waits for the reply before it looks at the
 * result. The cleaning of temporaries is judged by comparing the whole listing of the data folder,
 * both after the commands and after the setup step.
 */
#include <algorithm>
#include <future>

#include <gtest/gtest.h>

#include "lib/dispatcher.hpp"
#include "lib/setup.hpp"
#include "security/vault_file.hpp"
#include "shell/plugins.hpp"
#include "shell/vault/service.hpp"
#include "support/fixtures.hpp"

namespace {

using namespace std::chrono_literals;
using app_lib::runtime::Json;

// The stores a reset leaves empty rather than absent. The vault's file is not listed because a
// reset deletes it without writing it back.
const char* const kStores[] = {"settings.json", "provider.json", "theme.json"};

struct ResetFixture : testing::Test {
  test::FakeApp fake;
  // Members are initialised in declaration order, so this must stay below the fake app it asks for
  // the folder.
  std::filesystem::path dir = fake.data_dir();

  ResetFixture() {
    app_lib::shell::autostart_plugin()(fake.app);
    app_lib::shell::store_plugin(20ms)(fake.app);
  }
  app_lib::shell::StoreService& stores() {
    return fake.app.state().get<app_lib::shell::StoreService>();
  }
  app_lib::shell::Autostart& autostart() {
    return fake.app.state().get<app_lib::shell::Autostart>();
  }

  // The promise is a local that the callback captures by reference; waiting on its future before
  // returning keeps it alive for a reply from another thread. A command that never replied would
  // hang here, and one that replied twice would throw in set_value.
  app_lib::shell::Reply reset() {
    std::promise<app_lib::shell::Reply> reply;
    app_lib::shell::Invocation call{"reset_app_data", Json::object(), [&](app_lib::shell::Reply r) {
                                      reply.set_value(std::move(r));
                                    }};
    // ASSERT_TRUE cannot be used in a function that returns a value, hence EXPECT_TRUE.
    EXPECT_TRUE(app_lib::make_dispatcher()(fake.app, call));
    return reply.get_future().get();
  }
};

TEST_F(ResetFixture, WithNoFilesRepliesNullAndStillTurnsLaunchAtLoginOff) {
  ASSERT_TRUE(autostart().enable());
  auto reply = reset();
  ASSERT_TRUE(reply) << reply.error();
  // Success and value are separate: the reply must hold a value, and that value must be JSON null.
  EXPECT_EQ(*reply, Json(nullptr));
  EXPECT_FALSE(*autostart().is_enabled());
  for (auto name : kStores) EXPECT_EQ((*stores().open(name))->length(), 0u);
}

TEST_F(ResetFixture, EmptiesTheStoresDeletesTheFilesAndWritesEmptyStoresBack) {
  test::write_file(dir / "settings.json", R"({"language":"fr","always-on-top":true})");
  test::write_file(dir / "provider.json", R"({"provider":"Apple"})");
  test::write_file(dir / "theme.json", R"({"theme_data":{"themeSlug":"neon"}})");
  test::write_file(dir / "vault.hold", "sealed");
  // Held across the reset, so the length checked afterwards is that of the store a user already
  // had open. The other two files are not opened by the test, yet their keys must be announced
  // too.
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
  // The order counts: stores in turn, and within settings.json the keys as the file has them,
  // since sorting would put always-on-top before language. That makes 2 + 1 + 1 = 4 events.
  EXPECT_EQ(removed,
            (std::vector<std::string>{"language", "always-on-top", "provider", "theme_data"}));
  // Written back by the time the reset replies, whenever the automatic save ran.
  for (auto name : kStores) {
    ASSERT_TRUE(std::filesystem::exists(dir / name)) << name;
    EXPECT_EQ(Json::parse(test::read_file(dir / name)), Json::object()) << name;
  }
}

TEST_F(ResetFixture, DeletesEveryFileItCanAndRepliesTheFirstError) {
  // A folder in the place of settings.json cannot be deleted as a file, not even by root.
  std::filesystem::create_directories(dir / "settings.json" / "inside");
  test::write_file(dir / "provider.json", R"({"provider":"Apple"})");
  test::write_file(dir / "theme.json", "{}");
  test::write_file(dir / "vault.hold", "sealed");
  auto provider = *stores().open("provider.json");

  auto reply = reset();
  ASSERT_FALSE(reply);
  // 21 is EISDIR on Linux, the answer to unlinking a folder. The failure on settings.json must be
  // reported even though the other files are deleted.
  EXPECT_EQ(reply.error(), "Is a directory (os error 21)");
  EXPECT_TRUE(std::filesystem::exists(dir / "settings.json" / "inside"));
  // The token above all must not outlive a reset that wiped the settings.
  EXPECT_FALSE(std::filesystem::exists(dir / "vault.hold"));
  // Deleted, though the emptied store may have been written back already.
  for (auto name : {"provider.json", "theme.json"}) {
    EXPECT_TRUE(!std::filesystem::exists(dir / name) ||
                Json::parse(test::read_file(dir / name)) == Json::object())
        << name;
  }
  EXPECT_EQ(provider->length(), 0u);
}

// The vault a window holds open must not bring the token back with its next save.
TEST_F(ResetFixture, ForgetsTheRecordsOfTheOpenVaultForBothResets) {
  app_lib::shell::vault_plugin(
      {[](std::string_view password) { return app_lib::security::SecretBytes(password); }, {}},
      10)(fake.app);
  auto& vaults = fake.app.state().get<app_lib::shell::vault::Service>();
  const std::string path = (dir / "vault.hold").string();
  // The function given to the plugin hands the password's bytes on unchanged, so these same 32
  // bytes open the file directly further down.
  const std::string password(32, 'k');
  auto rid = vaults.initialize(path, password);
  ASSERT_TRUE(rid) << rid.error();
  ASSERT_TRUE(vaults.create_client(*rid, "quavely"));

  for (std::string command : {"reset_app_data", "reset_vault"}) {
    SCOPED_TRACE(command);
    // The client is created once, before the loop, so the second round also shows that the open
    // vault stays usable after a reset.
    ASSERT_TRUE(vaults.save_record(*rid, "quavely", "auth_token",
                                   app_lib::security::SecretBytes("secret-token"), std::nullopt));
    ASSERT_TRUE(vaults.save(*rid));
    ASSERT_TRUE(std::filesystem::exists(dir / "vault.hold"));

    std::promise<app_lib::shell::Reply> reply;
    app_lib::shell::Invocation call{
        command, Json::object(), [&](app_lib::shell::Reply r) { reply.set_value(std::move(r)); }};
    ASSERT_TRUE(app_lib::make_dispatcher()(fake.app, call));
    ASSERT_TRUE(reply.get_future().get());
    EXPECT_FALSE(std::filesystem::exists(dir / "vault.hold"));

    // Two levels: the lookup itself must succeed, and what it found must be empty.
    auto token = vaults.get_record(*rid, "quavely", "auth_token");
    ASSERT_TRUE(token) << token.error();
    EXPECT_FALSE(*token);
    // A save after the reset writes a vault without the token.
    ASSERT_TRUE(vaults.save(*rid));
    EXPECT_EQ(test::read_file(dir / "vault.hold").find("secret-token"), std::string::npos);
    // Reads the file afresh, apart from the service's memory. The byte search above would only
    // notice a token written unencrypted; this looks at the decrypted records.
    auto fresh = app_lib::security::vault::open(dir / "vault.hold",
                                                app_lib::security::SecretBytes(password).bytes());
    ASSERT_TRUE(fresh) << fresh.error().message;
    for (const auto& client : fresh->clients) EXPECT_TRUE(client.store.records.empty());
  }
}

// What interrupted saves leave behind, beside files of the same look that are not theirs.
struct Leftovers {
  std::filesystem::path dir;
  // A store's temporary is its file name, a dot and six letters or digits; the vault's ends in
  // twelve lowercase hex digits.
  static constexpr const char* kTemporaries[] = {"settings.json.Ab3xZ9", "theme.json.000000",
                                                 "vault.hold.0123456789ab"};
  // Near misses: Ab3xZ has five characters, 0123456789a eleven, 0123456789AB is in capitals, .json
  // has no name before it, and cover.png is not a store.
  static constexpr const char* kOthers[] = {
      "notes.txt",      "settings.json.bak",        "theme.json.Ab3xZ",
      ".json.Ab3xZ9",   "vault.hold.0123456789AB",  "vault.hold.0123456789a",
      "vault.hold.bak", "settings.json.Ab3xZ9.old", "cover.png.Ab3xZ9"};

  explicit Leftovers(std::filesystem::path folder) : dir(std::move(folder)) {
    for (auto name : kTemporaries) test::write_file(dir / name, "half");
    for (auto name : kOthers) test::write_file(dir / name, "mine");
    std::filesystem::create_directories(dir / "provider.json.Qw3rTy");  // a folder is never ours
  }
  std::vector<std::string> remaining() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
      names.push_back(e.path().filename());
    }
    // A directory iterator gives no fixed order, so both lists are sorted before they are
    // compared.
    std::ranges::sort(names);
    return names;
  }
  // Builds the full expected listing: the nine other files, the folder and the names passed in.
  // With three stores that is 13 names, and one file too many or too few fails the test.
  std::vector<std::string> others_and(std::vector<std::string> kept) const {
    for (auto name : kOthers) kept.push_back(name);
    kept.push_back("provider.json.Qw3rTy");
    std::ranges::sort(kept);
    return kept;
  }
};

TEST_F(ResetFixture, RemovesTheTemporariesOfInterruptedSavesAndNothingElse) {
  Leftovers leftovers(dir);
  ASSERT_TRUE(reset());
  // The emptied stores are written back once; then the folder is still.
  for (auto name : kStores) {
    ASSERT_TRUE(test::eventually([&] { return std::filesystem::exists(dir / name); })) << name;
  }
  EXPECT_EQ(leftovers.remaining(),
            leftovers.others_and({"provider.json", "settings.json", "theme.json"}));
}

TEST_F(ResetFixture, ResetVaultRemovesTheVaultsTemporariesOnly) {
  Leftovers leftovers(dir);
  test::write_file(dir / "vault.hold", "sealed");
  std::promise<app_lib::shell::Reply> reply;
  app_lib::shell::Invocation call{"reset_vault", Json::object(),
                                  [&](app_lib::shell::Reply r) { reply.set_value(std::move(r)); }};
  ASSERT_TRUE(app_lib::make_dispatcher()(fake.app, call));
  ASSERT_TRUE(reply.get_future().get());
  // A store's temporary may belong to a save that runs right now.
  EXPECT_EQ(leftovers.remaining(),
            leftovers.others_and({"settings.json.Ab3xZ9", "theme.json.000000"}));
}

TEST_F(ResetFixture, TheSetupStepRemovesTheTemporariesLeftByACrash) {
  Leftovers leftovers(dir);
  app_lib::setup(fake.app);
  // With nothing added, the setup step must also leave no new file of its own in the folder.
  EXPECT_EQ(leftovers.remaining(), leftovers.others_and({}));
}

TEST_F(ResetFixture, RepliesTheErrorWhenThereIsNoDataFolder) {
  // Both variables have to go, because the data folder falls back to one under HOME when
  // XDG_DATA_HOME is unset.
  test::ScopedEnv no_data("XDG_DATA_HOME", std::nullopt);
  test::ScopedEnv no_home("HOME", std::nullopt);
  auto reply = reset();
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error(), "unknown path: the home directory is not set");
}

}  // namespace
