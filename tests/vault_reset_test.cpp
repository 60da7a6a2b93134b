/*
 * Sends the reset command through the real dispatcher and checks both its reply and what is left
 * in the data folder.
 */
#include <future>

#include <gtest/gtest.h>

#include "lib/dispatcher.hpp"
#include "support/fixtures.hpp"

namespace {

using app_lib::runtime::Json;

// The handler holds the promise by reference, which is sound because the function stays here until
// the reply has come.
app_lib::shell::Reply reset_vault(app_lib::shell::App& app) {
  std::promise<app_lib::shell::Reply> reply;
  app_lib::shell::Invocation call{"reset_vault", Json::object(),
                                  [&](app_lib::shell::Reply r) { reply.set_value(std::move(r)); }};
  EXPECT_TRUE(app_lib::make_dispatcher()(app, call));
  return reply.get_future().get();
}

TEST(ResetVault, DeletesOnlyTheVaultFileAndAcceptsItsAbsence) {
  test::FakeApp fake;
  auto dir = fake.data_dir();
  test::write_file(dir / "vault.hold", "sealed");
  test::write_file(dir / "theme.json", "{}");
  // The second round finds the file already gone and must still reply null.
  for (int round = 0; round < 2; ++round) {
    auto reply = reset_vault(fake.app);
    ASSERT_TRUE(reply) << reply.error();
    EXPECT_EQ(*reply, Json(nullptr));
    EXPECT_FALSE(std::filesystem::exists(dir / "vault.hold"));
    EXPECT_TRUE(std::filesystem::exists(dir / "theme.json"));
  }
}

TEST(ResetVault, RepliesTheErrorsOfTheFolderAndOfTheDeletion) {
  test::FakeApp fake;
  // A non-empty folder in the vault's place makes the deletion itself fail, and its content must
  // survive.
  std::filesystem::create_directories(fake.data_dir() / "vault.hold" / "inside");
  auto reply = reset_vault(fake.app);
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error(), "Is a directory (os error 21)");
  EXPECT_TRUE(std::filesystem::exists(fake.data_dir() / "vault.hold" / "inside"));

  // With neither variable set there is no data folder to resolve, so the error comes before any
  // deletion.
  test::ScopedEnv no_data("XDG_DATA_HOME", std::nullopt);
  test::ScopedEnv no_home("HOME", std::nullopt);
  reply = reset_vault(fake.app);
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error(), "unknown path: the home directory is not set");
}

}  // namespace
