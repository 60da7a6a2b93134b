/*
 * Drives the vault at two levels: through the shell's router, with JSON commands as a window sends
 * them, and through the service object alone. In both, a password is hashed to a 32-byte key, and
 * that key is the passphrase scrypt works on when a file is opened or saved. The first half
 * restarts the program over the same folder to see what reached the disk. The second half replaces
 * the hash and wraps scrypt, so that a test can count, hold or fail a derivation while other
 * callers wait.
 */
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <future>
#include <new>
#include <random>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sodium.h>

#include "config/builtin.hpp"
#include "lib/dispatcher.hpp"
#include "shell/ipc.hpp"
#include "shell/operations.hpp"
#include "shell/plugins.hpp"
#include "shell/vault/service.hpp"
#include "support/fixtures.hpp"

namespace {

using namespace std::chrono_literals;
using app_lib::runtime::Json;
using app_lib::shell::Reply;

// Reads the text as unsigned char, so that bytes above 127 stay positive: "\xC3\xA9" becomes [195,
// 169], where a signed char could give negative numbers.
Json bytes(std::string_view text) {
  Json out = Json::array();
  for (unsigned char c : text) out.push_back(c);
  return out;
}

// One run of the program's shell: the router with a vault whose hash is cheap and counted.
struct Program {
  // Only a reference, so the files in its data folder outlast this run and the next Program finds
  // them.
  test::FakeApp& fake;
  app_lib::shell::App app;
  // Atomic, so that the count holds whichever thread runs the hash.
  std::atomic<int> hashes{0};
  std::unique_ptr<app_lib::shell::IpcRouter> router;

  // The hash function keeps `this`, so a Program must stay where it was built. The router is
  // declared after the app it refers to, and is therefore destroyed before it.
  explicit Program(test::FakeApp& fake_app)
      : fake(fake_app), app(app_lib::config::builtin(), fake.windows) {
    app_lib::shell::vault_plugin({[this](std::string_view password) {
                                    ++hashes;
                                    app_lib::security::SecretBytes key(32);
                                    crypto_generichash(
                                        key.data(), key.size(),
                                        reinterpret_cast<const unsigned char*>(password.data()),
                                        password.size(), nullptr, 0);
                                    return key;
                                  },
                                  {}},
                                 10)(app);
    app_lib::shell::Operations operations;
    app_lib::shell::add_core_operations(operations);
    router = std::make_unique<app_lib::shell::IpcRouter>(
        app,
        [dispatcher = app_lib::make_dispatcher()](app_lib::shell::App& app,
                                                  app_lib::shell::Invocation& call) {
          return dispatcher(app, call);
        },
        std::move(operations));
  }

  // Turns the router's callback into a plain return value. The promise is shared because the
  // copyable handler may outlive the call to handle, and a bare promise can only be moved. The
  // wait is checked with EXPECT since GoogleTest's ASSERT macros cannot be used in a function that
  // returns a value.
  Reply call(const std::string& cmd, Json args = Json::object(),
             const std::string& label = "main") {
    auto promise = std::make_shared<std::promise<Reply>>();
    auto future = promise->get_future();
    router->handle(label, Json{{"cmd", cmd}, {"args", args}}.dump(),
                   [promise](Reply r) { promise->set_value(std::move(r)); });
    EXPECT_EQ(future.wait_for(20s), std::future_status::ready) << cmd;
    return future.get();
  }
  // A failed open is recorded here and gives 0, so the calling test goes on with that id unless it
  // checks.
  std::uint64_t open(const std::string& password = "mortfen-hatch") {
    auto rid = call("vault|initialize", {{"path", path()}, {"password", password}});
    EXPECT_TRUE(rid) << rid.error();
    return rid ? rid->get<std::uint64_t>() : 0;
  }
  std::string path() const { return (fake.data_dir() / "vault.hold").string(); }
  // The arguments that name one record. Tests add `value` and `lifetime` to them for a save, and
  // use them as they are to read or remove.
  Json record(std::uint64_t rid, const char* client = "quavely-client") {
    return {{"rid", rid}, {"client", client}, {"key", "auth_token"}};
  }
};

struct VaultServiceFixture : testing::Test {
  test::FakeApp fake;
  // Built in place because a Program can be neither copied nor moved. It comes after `fake`, so it
  // is gone before the folder and windows it uses.
  std::optional<Program> program{std::in_place, fake};

  // Ends the old run before starting the new one: whatever was held only in memory is lost, and
  // only the files remain.
  void restart() {
    program.reset();
    program.emplace(fake);
  }
};

TEST_F(VaultServiceFixture, ATokenWrittenAndSavedIsReadBackAfterARestart) {
  auto rid = program->open();
  // A new vault has no clients, so loading one fails until it has been created.
  EXPECT_FALSE(program->call("vault|load_client", {{"rid", rid}, {"client", "quavely-client"}}));
  ASSERT_TRUE(program->call("vault|create_client", {{"rid", rid}, {"client", "quavely-client"}}));
  // A record that does not exist reads as null, which is a success and not an error.
  EXPECT_EQ(*program->call("vault|get_store_record", program->record(rid)), Json(nullptr));
  auto write = program->record(rid);
  write["value"] = bytes("tok-\xC3\xA9");
  write["lifetime"] = nullptr;
  ASSERT_TRUE(program->call("vault|save_store_record", write));
  ASSERT_TRUE(program->call("vault|save", {{"rid", rid}}));
  // The single hash is the one of the open: the calls on records and the save work by resource id
  // and need no password.
  EXPECT_EQ(program->hashes, 1);

  restart();
  rid = program->open();
  ASSERT_TRUE(program->call("vault|load_client", {{"rid", rid}, {"client", "quavely-client"}}));
  EXPECT_EQ(*program->call("vault|get_store_record", program->record(rid)), bytes("tok-\xC3\xA9"));
  EXPECT_EQ(*program->call("vault|remove_store_record", program->record(rid)),
            bytes("tok-\xC3\xA9"));
  // Removing returns the old value, so a second removal finds nothing and returns null.
  EXPECT_EQ(*program->call("vault|remove_store_record", program->record(rid)), Json(nullptr));
}

TEST_F(VaultServiceFixture, WindowsShareOneOpenVaultPerFile) {
  auto rid = program->open();
  // The same file and password lead to the vault already open, not to a second copy whose saves
  // would overwrite the first one's.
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

  // Two files that must not open: a sound one under another password, and 12 bytes that are no
  // whole vault. The length 7 is given because the string would otherwise end at its NUL byte.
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
  // The client saved under the first password is gone, which shows that this vault began empty.
  EXPECT_FALSE(program->call("vault|load_client", {{"rid", rid}, {"client", "quavely-client"}}));
}

// A long token fills more than one 64 KiB chunk; the file cut a few bytes past
// the first one once crashed the open. It fails as a damaged file instead, and
// stays, for the pages to give up.
TEST_F(VaultServiceFixture, ALongTokenCutPastItsFirstChunkFailsAsADamagedFile) {
  auto rid = program->open();
  ASSERT_TRUE(program->call("vault|create_client", {{"rid", rid}, {"client", "quavely-client"}}));
  // A fixed seed gives the same token in every run, so a failure can be repeated.
  std::mt19937 random(27);
  std::string token(100'000, '\0');
  for (auto& c : token)
    c = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"[random() % 62];
  auto write = program->record(rid);
  write["value"] = bytes(token);
  write["lifetime"] = nullptr;
  ASSERT_TRUE(program->call("vault|save_store_record", write));
  ASSERT_TRUE(program->call("vault|save", {{"rid", rid}}));
  auto written = test::read_file(program->path());
  // The header's last line starts with "---", and its newline ends the header. The search for that
  // newline starts at `mac + 1`, because `mac` itself is the newline before the dashes.
  auto mac = written.find("\n--- ");
  ASSERT_NE(mac, std::string::npos);
  // The header, the 16-byte nonce and one full chunk with its tag.
  auto first_chunk_end = written.find('\n', mac + 1) + 1 + 16 + 65536 + 16;
  // Guards the test's own premise: a further chunk must follow the first, or the cuts below would
  // not fall inside one.
  ASSERT_GT(written.size(), first_chunk_end + 16);

  // Each of these lengths is below the 16 bytes of a chunk's tag, so the last chunk cannot even
  // hold its tag. They try the smallest, a middle and the largest such remainder.
  for (std::size_t past : {1, 8, 15}) {
    SCOPED_TRACE(past);
    restart();
    auto cut = written.substr(0, first_chunk_end + past);
    test::write_file(program->path(), cut);
    auto opened = program->call("vault|initialize",
                                {{"path", program->path()}, {"password", "mortfen-hatch"}});
    ASSERT_FALSE(opened);
    EXPECT_TRUE(opened.error().starts_with("vault file")) << opened.error();
    EXPECT_EQ(test::read_file(program->path()), cut);
  }
  // The uncut file still opens and gives back the token, so the failures above came from the cut
  // alone.
  restart();
  test::write_file(program->path(), written);
  rid = program->open();
  ASSERT_TRUE(program->call("vault|load_client", {{"rid", rid}, {"client", "quavely-client"}}));
  EXPECT_EQ(*program->call("vault|get_store_record", program->record(rid)), bytes(token));
}

TEST_F(VaultServiceFixture, AVaultHeldInMemoryOutlivesAResetAndWritesANewFile) {
  auto rid = program->open();
  ASSERT_TRUE(program->call("vault|create_client", {{"rid", rid}, {"client", "quavely-client"}}));
  ASSERT_TRUE(program->call("vault|save", {{"rid", rid}}));
  // The reset deletes the file only. The open vault keeps its resource id, its client and its key,
  // which is why the next save can write the file anew.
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
  // The message quotes the path as it was given: joining with ".." does not resolve it, so the
  // expected text still contains the dots.
  auto wrong_path = [](const std::string& path) {
    return "invalid args `path` for command `vault|initialize`: vault path must be the file "
           "vault.hold of the application data folder: " +
           path;
  };
  // A real file with known content, so that a path wrongly accepted would show up as a change when
  // it is read again at the end.
  test::write_file(dir / "settings.json", R"({"language":"fr"})");
  auto with_value = [&](Json value) {
    auto args = program->record(rid);
    args["value"] = value;
    return args;
  };
  // Each error is compared whole. One bad element refuses a list: 256 is just above the range of a
  // byte and -1 just below it. Only one vault has been opened in this run, so `rid + 1` names
  // none, and the text "1" is not taken for a number.
  const Case cases[] = {
      {"vault|initialize",
       {{"path", (dir / ".." / "vault.hold").string()}, {"password", "p"}},
       wrong_path((dir / ".." / "vault.hold").string())},
      {"vault|initialize", {{"path", "vault.hold"}, {"password", "p"}}, wrong_path("vault.hold")},
      {"vault|initialize",
       {{"path", (dir / "sub" / "vault.hold").string()}, {"password", "p"}},
       wrong_path((dir / "sub" / "vault.hold").string())},
      {"vault|initialize",
       {{"path", (dir / "settings.json").string()}, {"password", "p"}},
       wrong_path((dir / "settings.json").string())},
      {"vault|initialize", {{"path", dir.string()}, {"password", "p"}}, wrong_path(dir.string())},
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
  // These two are refused for the window, with its label in the message, while `vault|save_secret`
  // above gets as far as an answer from the vault.
  for (const char* refused : {"vault|destroy", "vault|remove_secret"}) {
    auto reply = program->call(refused, {{"rid", rid}});
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error(), fmt::format("{} not allowed in window `main`", refused));
  }
  EXPECT_FALSE(std::filesystem::exists(dir / ".." / "vault.hold"));
  EXPECT_EQ(test::read_file(dir / "settings.json"), R"({"language":"fr"})");
}

// A cheap stand-in for the password hash: the key of a password on one machine.
app_lib::security::SecretBytes key_on(std::string_view password, std::string_view machine) {
  // The machine is part of the input, so one password gives different keys for "machine-a" and
  // "fallback-id".
  std::string input = std::string(password) + "|" + std::string(machine);
  app_lib::security::SecretBytes key(32);
  crypto_generichash(key.data(), key.size(), reinterpret_cast<const unsigned char*>(input.data()),
                     input.size(), nullptr, 0);
  return key;
}

// Uses the same client and record names that Service::token asks for, so a state written straight
// to disk can be read back through the service.
app_lib::security::vault::State with_token(std::string_view token) {
  app_lib::security::vault::State state;
  app_lib::security::vault::Client client;
  client.id = app_lib::security::vault::client_id("quavely-client");
  client.store.records.emplace(
      "auth_token",
      app_lib::security::vault::Record{app_lib::security::SecretBytes(token), std::nullopt});
  state.clients.push_back(std::move(client));
  return state;
}

// scrypt as the program runs it, counted; `hold` keeps the first call waiting
// until released, `fails` makes the calls it names report a lack of memory.
struct Scrypt {
  std::mutex mutex;
  std::condition_variable changed;
  // This and the two members below are read under the mutex while a derivation runs. Tests set
  // `hold` and `fails` directly only when none is running, and end a hold with release().
  int calls = 0;
  bool hold = false;
  std::function<bool(std::span<const unsigned char> passphrase)> fails = [](auto) { return false; };

  app_lib::security::age::Scrypt fn() {
    // The call is counted and announced before it waits, so a test can tell that a derivation is
    // under way while it is held. `fails` is asked after the hold, and the lock is dropped before
    // the real work, so other calls can be counted meanwhile.
    return [this](auto passphrase, auto salt, int work_factor, auto out) {
      std::unique_lock lock(mutex);
      ++calls;
      changed.notify_all();
      // Waiting gives up the mutex, without which wait_for_calls() and release() could never get
      // in.
      changed.wait(lock, [&] { return !hold; });
      if (fails(passphrase)) return false;
      lock.unlock();
      return app_lib::security::age::scrypt(passphrase, salt, work_factor, out);
    };
  }
  void wait_for_calls(int n) {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return calls >= n; });
  }
  void release() {
    std::lock_guard lock(mutex);
    hold = false;
    // Held derivations and wait_for_calls() share this one condition variable, so all of them must
    // be woken to check their own condition.
    changed.notify_all();
  }
};

// The vault service alone, on a temporary folder, its hash and scrypt in the test's hands.
struct Service {
  test::TempDir dir;
  Scrypt scrypt;
  std::atomic<int> hashes{0};
  // Looked up again at each call, so a test may replace it after the service has been built.
  std::function<app_lib::security::SecretBytes(std::string_view)> hash =
      [](std::string_view password) { return key_on(password, "machine-a"); };
  // The fallback hash. It is handed over when the service is built, so it must be set before the
  // first call of vaults(); left empty, there is no second key to try.
  std::function<app_lib::security::SecretBytes(std::string_view)> former;
  // Declared last, so it is destroyed before the hash, the counter and the scrypt that its
  // functions point to.
  std::optional<app_lib::shell::vault::Service> service;

  // Built on first use, to let a test set up its hashes beforehand. Nothing guards the building,
  // so a second thread may call this only once the first is past it.
  app_lib::shell::vault::Service& vaults() {
    if (!service) {
      service.emplace(
          app_lib::shell::vault::PasswordHash{[this](std::string_view password) {
                                                ++hashes;
                                                return hash(password);
                                              },
                                              former},
          [this]() -> std::expected<std::filesystem::path, std::string> { return dir.path(); }, 10,
          scrypt.fn());
    }
    return *service;
  }
  std::string path() const { return (dir.path() / "vault.hold").string(); }
  // Writes the file without going through the service or the wrapped scrypt, so neither counter
  // moves.
  void write(std::string_view token, const app_lib::security::SecretBytes& key) {
    ASSERT_TRUE(app_lib::security::vault::save(path(), with_token(token), key.bytes(), 10));
  }
  // Gives "(none)" both when the read fails and when there is no such record, so tests can compare
  // plain text.
  std::string token(std::uint64_t rid) {
    auto value = vaults().get_record(rid, "quavely-client", "auth_token");
    return value && *value ? std::string((**value).view()) : "(none)";
  }
};

TEST(VaultServiceOpen, OneOpenPerFileIsSharedByTheCallersThatComeWhileItRuns) {
  struct Case {
    const char* name;
    const char* second_password;
    bool memory;
    std::string first, second;  // "rid" for a successful open, else the error's start
  };
  const Case cases[] = {
      {"same password", "pw", true, "rid", "rid"},
      {"same password, no memory", "pw", false, "not enough memory", "not enough memory"},
      {"another password", "other", true, "rid", "the vault is open with another password"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Service s;
    s.write("tok", key_on("pw", "machine-a"));
    s.scrypt.hold = true;
    s.scrypt.fails = [&](auto) { return !c.memory; };
    auto describe = [](const std::expected<std::uint64_t, std::string>& opened) {
      return opened ? std::string("rid") : opened.error();
    };
    auto first =
        std::async(std::launch::async, [&] { return s.vaults().initialize(s.path(), "pw"); });
    // Once scrypt has been entered, the first open is surely running and the service is built, so
    // the second thread can use it.
    s.scrypt.wait_for_calls(1);
    auto second = std::async(std::launch::async,
                             [&] { return s.vaults().initialize(s.path(), c.second_password); });
    // Both callers have hashed their password by now, though only one derivation has begun: the
    // cheap hash is done per caller, the costly scrypt is shared.
    EXPECT_TRUE(test::eventually([&] { return s.hashes == 2; }));
    // Time for a second derivation to start, were it to run.
    std::this_thread::sleep_for(100ms);
    // Must come before the results are fetched, or both would wait on the held derivation for
    // good.
    s.scrypt.release();
    auto a = first.get(), b = second.get();
    EXPECT_TRUE(describe(a).starts_with(c.first)) << describe(a);
    EXPECT_TRUE(describe(b).starts_with(c.second)) << describe(b);
    if (a && b) {
      EXPECT_EQ(*a, *b);
    }
    // Holds in all three cases: the second caller gets the first one's id or its lack of memory,
    // or is refused for its other password, without a derivation of its own.
    EXPECT_EQ(s.scrypt.calls, 1);
    if (a) {
      EXPECT_EQ(s.token(*a), "tok");
    }
  }
}

TEST(VaultServiceOpen, AKeyThatCannotBeDerivedFailsAsSuchAndSignsNobodyOut) {
  struct Case {
    const char* name;
    std::function<app_lib::security::SecretBytes(std::string_view)> hash;
    bool scrypt_memory;
  };
  // Three ways to end up without a key: an empty hash result, an exception from the hash, and a
  // scrypt that refuses. A null hash leaves the default one in place.
  const Case cases[] = {
      {"the password hash gets no memory",
       [](std::string_view) { return app_lib::security::SecretBytes(); }, true},
      {"guarded memory runs out",
       [](std::string_view) -> app_lib::security::SecretBytes { throw std::bad_alloc(); }, true},
      {"scrypt gets no memory", nullptr, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Service s;
    s.write("tok", key_on("pw", "machine-a"));
    auto written = test::read_file(s.path());
    if (c.hash) s.hash = c.hash;
    s.scrypt.fails = [&](auto) { return !c.scrypt_memory; };
    auto opened = s.vaults().initialize(s.path(), "pw");
    ASSERT_FALSE(opened);
    EXPECT_TRUE(opened.error().starts_with("not enough memory or resources: ")) << opened.error();
    // A lack of memory says nothing about the password, so the message must not blame it.
    EXPECT_EQ(opened.error().find("wrong password"), std::string::npos);
    EXPECT_EQ(test::read_file(s.path()), written);

    // Once the machine has the memory again, the token is there.
    s.hash = [](std::string_view password) { return key_on(password, "machine-a"); };
    // The same service is asked again, which shows that a failed open leaves nothing behind to
    // block the next one.
    s.scrypt.fails = [](auto) { return false; };
    opened = s.vaults().initialize(s.path(), "pw");
    ASSERT_TRUE(opened) << opened.error();
    EXPECT_EQ(s.token(*opened), "tok");
  }
}

TEST(VaultServiceOpen, ASaveWhoseKeyCannotBeDerivedSaysSoAndKeepsTheFile) {
  Service s;
  s.write("tok", key_on("pw", "machine-a"));
  auto written = test::read_file(s.path());
  auto rid = s.vaults().initialize(s.path(), "pw");
  ASSERT_TRUE(rid) << rid.error();
  ASSERT_TRUE(s.vaults().save_record(*rid, "quavely-client", "auth_token",
                                     app_lib::security::SecretBytes(std::string_view("new")),
                                     std::nullopt));
  // Set only after the open, which needs scrypt itself, so that the save is what fails.
  s.scrypt.fails = [](auto) { return true; };
  auto saved = s.vaults().save(*rid);
  ASSERT_FALSE(saved);
  // The size follows from the work factor: with the block size 8 that age uses, scrypt takes 128 ×
  // 8 × 2^10 bytes, which is 1 MiB.
  EXPECT_EQ(saved.error(),
            "not enough memory or resources: scrypt of work factor 10 could not get its 1 MiB");
  EXPECT_EQ(test::read_file(s.path()), written);
}

TEST(VaultServiceOpen, AFileUnderTheFallbackKeyOpensOnceAndIsSavedUnderTheMachineKey) {
  Service s;
  s.former = [](std::string_view password) { return key_on(password, "fallback-id"); };
  s.write("tok", key_on("pw", "fallback-id"));
  auto rid = s.vaults().initialize(s.path(), "pw");
  ASSERT_TRUE(rid) << rid.error();
  EXPECT_EQ(s.token(*rid), "tok");
  auto machine_key = key_on("pw", "machine-a");
  // Reads the file past the service and before any explicit save, so it is the open itself that
  // must have rewritten it under the machine key.
  auto reopened = app_lib::security::vault::open(s.path(), machine_key.bytes());
  ASSERT_TRUE(reopened) << reopened.error().message;
  EXPECT_EQ(reopened->clients.size(), 1u);
  EXPECT_FALSE(app_lib::security::vault::open(s.path(), key_on("pw", "fallback-id").bytes()));

  // The vault holds the machine key: it is shared under it and saved with it.
  EXPECT_EQ(s.vaults().initialize(s.path(), "pw"), rid);
  ASSERT_TRUE(s.vaults().save(*rid));
  EXPECT_TRUE(app_lib::security::vault::open(s.path(), machine_key.bytes()));
}

TEST(VaultServiceOpen, TheFallbackKeyTriedInVainLeavesTheFileAndTheVerdictOfTheMachineKey) {
  struct Case {
    const char* name;
    bool former_memory;
    std::string error;  // its start
  };
  const Case cases[] = {
      {"another password", true, "vault file cannot be decrypted (wrong password or damaged file)"},
      {"no memory for the fallback key", false, "not enough memory or resources: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Service s;
    s.former = [](std::string_view password) { return key_on(password, "fallback-id"); };
    // Both the password and the machine differ from the ones tried, so neither key can open this
    // file.
    s.write("tok", key_on("another password", "fallback-id"));
    auto written = test::read_file(s.path());
    auto machine_key = key_on("pw", "machine-a");
    // The key is scrypt's passphrase, so comparing it tells the two derivations apart: the machine
    // key's goes through, and any other fails when memory is short.
    s.scrypt.fails = [&](auto passphrase) {
      return !c.former_memory && !std::ranges::equal(passphrase, machine_key.bytes());
    };
    auto opened = s.vaults().initialize(s.path(), "pw");
    ASSERT_FALSE(opened);
    // If the fallback key is tried and does not fit, the machine key's verdict stands. If it could
    // not be derived, the password may still be right, so the lack of memory is reported instead.
    EXPECT_TRUE(opened.error().starts_with(c.error)) << opened.error();
    // One derivation for the machine key and one for the fallback key, even when the second fails.
    EXPECT_EQ(s.scrypt.calls, 2);
    EXPECT_EQ(test::read_file(s.path()), written);
  }
}

}  // namespace
