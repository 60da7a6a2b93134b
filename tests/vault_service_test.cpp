#include <atomic>
#include <future>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sodium.h>

#include "config/builtin.hpp"
#include "lib/dispatcher.hpp"
#include "shell/ipc.hpp"
#include "shell/operations.hpp"
#include "shell/plugins.hpp"
#include "support/fixtures.hpp"

namespace {

using namespace std::chrono_literals;
using shell::Json;
using shell::Reply;

Json bytes(std::string_view text) {
  Json out = Json::array();
  for (unsigned char c : text) out.push_back(c);
  return out;
}

// One run of the program's shell: the router with a vault whose hash is cheap and counted.
struct Program {
  test::FakeApp& fake;
  shell::App app;
  std::atomic<int> hashes{0};
  std::unique_ptr<shell::IpcRouter> router;

  explicit Program(test::FakeApp& fake_app) : fake(fake_app), app(config::builtin(), fake.windows) {
    shell::vault_plugin(
        [this](std::string_view password) {
          ++hashes;
          shell::SecretBytes key(32);
          crypto_generichash(key.data(), key.size(),
                             reinterpret_cast<const unsigned char*>(password.data()),
                             password.size(), nullptr, 0);
          return key;
        },
        10)(app);
    shell::Operations operations;
    shell::add_core_operations(operations);
    router = std::make_unique<shell::IpcRouter>(
        app,
        [dispatcher = app_lib::make_dispatcher()](shell::App& app, shell::Invocation& call) {
          return dispatcher(app, call);
        },
        std::move(operations));
  }

  Reply call(const std::string& cmd, Json args = Json::object(),
             const std::string& label = "main") {
    auto promise = std::make_shared<std::promise<Reply>>();
    auto future = promise->get_future();
    router->handle(label, Json{{"cmd", cmd}, {"args", args}}.dump(),
                   [promise](Reply r) { promise->set_value(std::move(r)); });
    EXPECT_EQ(future.wait_for(20s), std::future_status::ready) << cmd;
    return future.get();
  }
  std::uint64_t open(const std::string& password = "mortfen-hatch") {
    auto rid = call("vault|initialize", {{"path", path()}, {"password", password}});
    EXPECT_TRUE(rid) << rid.error();
    return rid ? rid->get<std::uint64_t>() : 0;
  }
  std::string path() const { return (fake.data_dir() / "vault.hold").string(); }
  Json record(std::uint64_t rid, const char* client = "quavely-client") {
    return {{"rid", rid}, {"client", client}, {"key", "auth_token"}};
  }
};

struct VaultServiceFixture : testing::Test {
  test::FakeApp fake;
  std::optional<Program> program{std::in_place, fake};

  void restart() {
    program.reset();
    program.emplace(fake);
  }
};

TEST_F(VaultServiceFixture, ATokenWrittenAndSavedIsReadBackAfterARestart) {
  auto rid = program->open();
  EXPECT_FALSE(program->call("vault|load_client", {{"rid", rid}, {"client", "quavely-client"}}));
  ASSERT_TRUE(program->call("vault|create_client", {{"rid", rid}, {"client", "quavely-client"}}));
  EXPECT_EQ(*program->call("vault|get_store_record", program->record(rid)), Json(nullptr));
  auto write = program->record(rid);
  write["value"] = bytes("tok-\xC3\xA9");
  write["lifetime"] = nullptr;
  ASSERT_TRUE(program->call("vault|save_store_record", write));
  ASSERT_TRUE(program->call("vault|save", {{"rid", rid}}));
  EXPECT_EQ(program->hashes, 1);

  restart();
  rid = program->open();
  ASSERT_TRUE(program->call("vault|load_client", {{"rid", rid}, {"client", "quavely-client"}}));
  EXPECT_EQ(*program->call("vault|get_store_record", program->record(rid)), bytes("tok-\xC3\xA9"));
  EXPECT_EQ(*program->call("vault|remove_store_record", program->record(rid)),
            bytes("tok-\xC3\xA9"));
  EXPECT_EQ(*program->call("vault|remove_store_record", program->record(rid)), Json(nullptr));
}

TEST_F(VaultServiceFixture, WindowsShareOneOpenVaultPerFile) {
  auto rid = program->open();
  EXPECT_EQ(program->open(), rid);
  ASSERT_TRUE(program->call("vault|create_client", {{"rid", rid}, {"client", "quavely-client"}}));
  auto again =
      program->call("vault|initialize", {{"path", program->path()}, {"password", "other"}});
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), "the vault is open with another password");
}

TEST_F(VaultServiceFixture, AFileOfAnotherPasswordOrDamagedFailsAndStaysOnDisk) {
  auto rid = program->open("first");
  ASSERT_TRUE(program->call("vault|create_client", {{"rid", rid}, {"client", "quavely-client"}}));
  ASSERT_TRUE(program->call("vault|save", {{"rid", rid}}));
  auto written = test::read_file(program->path());

  for (const std::string& content : {written, std::string("PARTI\x03\x00", 7) + "short"}) {
    restart();
    test::write_file(program->path(), content);
    auto opened =
        program->call("vault|initialize", {{"path", program->path()}, {"password", "second"}});
    ASSERT_FALSE(opened);
    EXPECT_TRUE(opened.error().starts_with("vault file")) << opened.error();
    EXPECT_EQ(test::read_file(program->path()), content);
  }
  // The pages' last resort: delete the file and start an empty vault.
  ASSERT_TRUE(program->call("reset_vault"));
  rid = program->open("second");
  EXPECT_FALSE(program->call("vault|load_client", {{"rid", rid}, {"client", "quavely-client"}}));
}

TEST_F(VaultServiceFixture, AVaultHeldInMemoryOutlivesAResetAndWritesANewFile) {
  auto rid = program->open();
  ASSERT_TRUE(program->call("vault|create_client", {{"rid", rid}, {"client", "quavely-client"}}));
  ASSERT_TRUE(program->call("vault|save", {{"rid", rid}}));
  ASSERT_TRUE(program->call("reset_vault"));
  EXPECT_FALSE(std::filesystem::exists(program->path()));
  ASSERT_TRUE(program->call("vault|load_client", {{"rid", rid}, {"client", "quavely-client"}}));
  ASSERT_TRUE(program->call("vault|save", {{"rid", rid}}));
  EXPECT_TRUE(std::filesystem::exists(program->path()));
}

TEST_F(VaultServiceFixture, RefusesBadArgumentsAndPathsOutsideTheDataFolder) {
  auto rid = program->open();
  ASSERT_TRUE(program->call("vault|create_client", {{"rid", rid}, {"client", "quavely-client"}}));
  auto dir = program->fake.data_dir();
  struct Case {
    const char* cmd;
    Json args;
    std::string error;
  };
  auto with_value = [&](Json value) {
    auto args = program->record(rid);
    args["value"] = value;
    return args;
  };
  const Case cases[] = {
      {"vault|initialize",
       {{"path", (dir / ".." / "vault.hold").string()}, {"password", "p"}},
       "vault path must be a file in the application data folder: " +
           (dir / ".." / "vault.hold").string()},
      {"vault|initialize",
       {{"path", "vault.hold"}, {"password", "p"}},
       "vault path must be a file in the application data folder: vault.hold"},
      {"vault|initialize",
       {{"path", (dir / "sub" / "vault.hold").string()}, {"password", "p"}},
       "vault path must be a file in the application data folder: " +
           (dir / "sub" / "vault.hold").string()},
      {"vault|initialize", {{"path", program->path()}}, "argument `password` must be a text"},
      {"vault|save_store_record", with_value(Json::array({1, 256})),
       "argument `value` must be a list of byte values"},
      {"vault|save_store_record", with_value(Json::array({-1})),
       "argument `value` must be a list of byte values"},
      {"vault|save_store_record", with_value("text"),
       "argument `value` must be a list of byte values"},
      {"vault|get_store_record",
       {{"rid", rid + 1}, {"client", "quavely-client"}, {"key", "k"}},
       fmt::format("no vault with resource id {}", rid + 1)},
      {"vault|get_store_record", program->record(rid, "someone-else"),
       "vault client `someone-else` is not loaded"},
      {"vault|save", {{"rid", "1"}}, "argument `rid` must be a vault's resource id"},
      {"vault|save_secret", {{"rid", rid}}, "vault|save_secret is not supported by this vault"},
  };
  for (const auto& c : cases) {
    auto reply = program->call(c.cmd, c.args);
    ASSERT_FALSE(reply) << c.cmd << " " << c.args.dump();
    EXPECT_EQ(reply.error(), c.error);
  }
  for (const char* refused : {"vault|destroy", "vault|remove_secret"}) {
    auto reply = program->call(refused, {{"rid", rid}});
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error(), fmt::format("{} not allowed in window `main`", refused));
  }
  EXPECT_FALSE(std::filesystem::exists(dir / ".." / "vault.hold"));
}

}  // namespace
