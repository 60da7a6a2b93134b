/*
 * Exercises the JSON store service on real files in a temporary folder, from opening and change
 * notices to delayed, explicit and exit-time saves. Each test gets its service from the fixture,
 * which collects the notices and sets how long a change waits before it is written. Damaged files
 * must be moved aside whole, while files that cannot be read and names that are not allowed must
 * be refused without touching the disk. Several tests end the service's life on purpose, since its
 * destruction writes the open stores.
 */
#include <sys/stat.h>

#include <algorithm>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "shell/files.hpp"
#include "shell/store.hpp"
#include "support/fixtures.hpp"
#include "support/log_capture.hpp"

namespace {

using namespace std::chrono_literals;
using app_lib::runtime::Json;

struct StoreFixture : testing::Test {
  test::TempDir dir;
  std::vector<Json> changes;
  std::mutex mutex;

  // Both callbacks capture the fixture, so the service must be destroyed before it; a local in the
  // test body is. The delay is the quiet time between the last change and the write.
  std::unique_ptr<app_lib::shell::StoreService> service(std::chrono::milliseconds delay = 300ms) {
    return std::make_unique<app_lib::shell::StoreService>(
        [this]() -> std::expected<std::filesystem::path, std::string> { return dir.path(); },
        [this](std::string_view name, const Json& payload) {
          std::lock_guard lock(mutex);
          EXPECT_EQ(name, "store://change");
          changes.push_back(payload);
        },
        delay);
  }
  std::filesystem::path file(const char* name) { return dir.path() / name; }
  // The bytes of each file that `name` was moved aside to.
  std::vector<std::string> aside(const std::string& name) {
    // Directory order is unspecified, so a caller that expects several copies has to sort them.
    std::vector<std::string> out;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
      if (entry.path().filename().string().starts_with(name + ".damaged-"))
        out.push_back(test::read_file(entry.path()));
    }
    return out;
  }
  // A write in place keeps the inode number, while a rename over the file changes it. The new file
  // exists beside the old one before the rename, so the two numbers cannot coincide.
  ino_t inode(const std::filesystem::path& path) {
    struct stat st {};
    ::stat(path.c_str(), &st);
    return st.st_ino;
  }
};

TEST_F(StoreFixture, OneSharedStorePerFile) {
  auto stores = service();
  auto a = *stores->open("settings.json");
  // The two spellings name one path, so they must yield the same store and not two that overwrite
  // each other's saves.
  auto b = *stores->open("./settings.json");
  auto c = *stores->open("provider.json");
  EXPECT_EQ(a, b);
  EXPECT_NE(a, c);
  EXPECT_NE(a->resource_id(), c->resource_id());
  EXPECT_EQ(stores->find(c->resource_id()), c);
  a->set("language", "fr");
  EXPECT_EQ(b->get("language"), Json("fr"));
  EXPECT_EQ(c->get("language"), std::nullopt);
}

TEST_F(StoreFixture, NotifiesEachChangeOfAPresentKey) {
  auto stores = service();
  auto store = *stores->open("settings.json");
  auto id = store->resource_id();
  store->set("language", "fr");
  store->set("hide-visualizer", true);
  EXPECT_TRUE(store->remove("language"));
  EXPECT_FALSE(store->remove("language"));
  store->set("a", 1);
  store->clear();
  store->clear();
  // A removal carries a null value with exists false, which tells it apart from a key that was set
  // to null.
  auto change = [&](const char* key, Json value, bool exists) {
    return Json{{"resourceId", id}, {"key", key}, {"value", value}, {"exists", exists}};
  };
  // Seven calls give six notices: the second remove and the second clear find nothing and stay
  // silent, while the first clear reports both remaining keys, in the order they were set and not
  // by name.
  EXPECT_EQ(changes, (std::vector<Json>{
                         change("language", "fr", true), change("hide-visualizer", true, true),
                         change("language", nullptr, false), change("a", 1, true),
                         change("hide-visualizer", nullptr, false), change("a", nullptr, false)}));
}

TEST_F(StoreFixture, SavesOnceAfterTheLastChangeSettles) {
  auto stores = service(300ms);
  auto store = *stores->open("settings.json");
  store->set("language", "fr");
  EXPECT_FALSE(std::filesystem::exists(file("settings.json")));
  std::this_thread::sleep_for(200ms);
  store->set("language", "en");  // restarts the wait
  std::this_thread::sleep_for(200ms);
  // 400 ms have passed since the first change, more than the 300 ms delay, but only 200 ms since
  // the second. A file here would mean that the first timer was still running.
  EXPECT_FALSE(std::filesystem::exists(file("settings.json")));
  ASSERT_TRUE(test::eventually([&] { return std::filesystem::exists(file("settings.json")); }));
  EXPECT_EQ(test::read_file(file("settings.json")), "{\n  \"language\": \"en\"\n}\n");
}

TEST_F(StoreFixture, SavesEveryOpenStoreAtExit) {
  {
    // With a delay of an hour, only the destruction of the service at the end of this block can
    // write the files. The second store is never changed and is still written, as an empty object.
    auto stores = service(std::chrono::hours(1));
    (*stores->open("settings.json"))->set("language", "fr");
    (void)*stores->open("provider.json");
  }
  EXPECT_EQ(Json::parse(test::read_file(file("settings.json"))), Json({{"language", "fr"}}));
  EXPECT_EQ(Json::parse(test::read_file(file("provider.json"))), Json::object());
}

TEST_F(StoreFixture, SaveReplacesTheFileAtomicallyAndDropsThePendingSave) {
  test::write_file(file("settings.json"), R"({"language":"fr"})");
  auto before = inode(file("settings.json"));
  auto stores = service(200ms);
  auto store = *stores->open("settings.json");
  EXPECT_EQ(store->get("language"), Json("fr"));
  store->set("always-on-top", true);
  ASSERT_TRUE(store->save());
  EXPECT_NE(inode(file("settings.json")), before);  // a new file renamed over the old
  EXPECT_EQ(Json::parse(test::read_file(file("settings.json"))),
            Json::parse(R"({"language":"fr","always-on-top":true})"));
  auto after = inode(file("settings.json"));
  // Twice the delay, long enough for the save scheduled by the change to show itself if the
  // explicit save had left it pending.
  std::this_thread::sleep_for(400ms);
  EXPECT_EQ(inode(file("settings.json")), after);  // no second write
  // The settings file is the only entry left, so the save leaves no temporary behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

// Files cut by a crash or a full disk at every length, and whole texts that are
// no store: each goes aside with every byte, and its store opens empty.
TEST_F(StoreFixture, ADamagedFileIsMovedAsideWholeAndItsStoreStartsEmpty) {
  const std::string written = R"({"always-on-top":true,"start-at-login":false,"language":"fr"})";
  std::vector<std::pair<std::string, std::string>> cases;  // file name, bytes
  // Each proper prefix lacks the closing brace and so is not valid JSON. The first, with n = 0, is
  // an empty file.
  for (std::size_t n = 0; n < written.size(); ++n)
    cases.emplace_back(fmt::format("cut-{}.json", n), written.substr(0, n));
  cases.emplace_back("array.json", "[1,2]");
  cases.emplace_back("text.json", "\"fr\"");
  // Added last, so that its warning is the one that warnings.back() returns below.
  cases.emplace_back("deep.json", "{\"k\":" + test::nested_arrays(100000) + "}");
  for (const auto& [name, bytes] : cases) test::write_file(dir.path() / name, bytes);

  test::LogCapture log;
  // The long delay keeps a scheduled save from recreating a file under its old name while the loop
  // checks that it is gone.
  auto stores = service(std::chrono::hours(1));
  for (const auto& [name, bytes] : cases) {
    SCOPED_TRACE(name);
    auto store = stores->open(name);
    ASSERT_TRUE(store) << store.error();
    EXPECT_EQ((*store)->length(), 0u);
    EXPECT_FALSE(std::filesystem::exists(dir.path() / name));
    EXPECT_EQ(aside(name), std::vector<std::string>{bytes});
  }
  auto warnings = log.records();
  // Other parts may log too; keep the store's own warnings, so that the count below means one per
  // damaged file.
  std::erase_if(warnings, [](const auto& r) {
    return r.target != "app_lib::shell::store" || r.level != spdlog::level::warn;
  });
  ASSERT_EQ(warnings.size(), cases.size());
  EXPECT_NE(warnings.back().message.find((dir.path() / "deep.json").string() +
                                         " is not a JSON object: nested deeper than 256 levels"),
            std::string::npos)
      << warnings.back().message;

  // The next start clears the save temporaries: the moved files are none of them.
  app_lib::shell::remove_save_temporaries(dir.path());
  // Opening again returns the store that is still in memory, empty since its file was moved, and
  // saving puts a new file at the freed name.
  ASSERT_TRUE((*stores->open("array.json"))->save());
  EXPECT_EQ(test::read_file(file("array.json")), "{}\n");
  for (const auto& [name, bytes] : cases) EXPECT_EQ(aside(name), std::vector<std::string>{bytes});
}

TEST_F(StoreFixture, AFileDamagedAgainIsMovedBesideTheFirstCopy) {
  // The service of each round writes its empty store when it is destroyed, and the next round
  // replaces that file with new damage. The second move must pick a name of its own, even right
  // after the first, or it would overwrite the earlier copy.
  for (const char* damage : {"{\"language\":", "[2]"}) {
    test::write_file(file("settings.json"), damage);
    auto stores = service();
    ASSERT_TRUE(stores->open("settings.json"));
  }
  auto copies = aside("settings.json");
  // Sorted by byte, the opening bracket comes before the brace, so the copy from the second round
  // is listed first.
  std::ranges::sort(copies);
  EXPECT_EQ(copies, (std::vector<std::string>{"[2]", "{\"language\":"}));
}

// The file may be sound: it is never moved, and never overwritten.
TEST_F(StoreFixture, AFileTheSystemDoesNotReadIsReportedAndKept) {
  // A directory under the store's name makes the read itself fail, which is a different case from
  // content that does not parse.
  std::filesystem::create_directories(file("settings.json") / "inside");
  {
    // The short delay and the end of the block give both the timed save and the exit save a chance
    // to run. Neither may touch the path, since no store was opened.
    auto stores = service(10ms);
    auto store = stores->open("settings.json");
    ASSERT_FALSE(store);
    EXPECT_NE(store.error().find("Is a directory"), std::string::npos) << store.error();
  }
  EXPECT_TRUE(std::filesystem::is_directory(file("settings.json") / "inside"));
  EXPECT_TRUE(aside("settings.json").empty());
}

TEST_F(StoreFixture, ReloadKeepsMemoryWhenTheFileIsBad) {
  auto stores = service();
  auto store = *stores->open("settings.json");
  store->set("language", "fr");
  test::write_file(file("settings.json"), R"({"language":"en"})");
  ASSERT_TRUE(store->reload());
  EXPECT_EQ(store->get("language"), Json("en"));
  test::write_file(file("settings.json"), "garbage");
  // The file is checked before memory is replaced, so a failed reload keeps the values of the last
  // good one.
  EXPECT_FALSE(store->reload());
  EXPECT_EQ(store->get("language"), Json("en"));
}

TEST_F(StoreFixture, NamesStayInsideTheDataFolderAndNameJsonFiles) {
  // Another kind of file in the same folder, which no store may open or overwrite.
  test::write_file(file("vault.hold"), "PARTI");
  auto stores = service();
  for (const char* name : {"../settings.json", "/etc/passwd", "a/../../b.json", ""}) {
    auto store = stores->open(name);
    ASSERT_FALSE(store) << name;
    EXPECT_EQ(store.error(), std::string("invalid store path: ") + name);
  }
  // These stay inside the folder, but their last component has no .json extension. A bare .json
  // counts as a name without an extension, and a trailing slash leaves the last component empty.
  for (const char* name :
       {"vault.hold", "./vault.hold", "settings", ".json", "nested/.json", "settings.json.bak",
        "settings.json.a1B2c3", "settings.json.damaged-20250101T000000Z", "settings.json/"}) {
    auto store = stores->open(name);
    ASSERT_FALSE(store) << name;
    EXPECT_EQ(store.error(), fmt::format("invalid store name: {} (not a .json file)", name));
    // A refused name must leave no store registered, or the exit save would write to it.
    EXPECT_EQ(stores->loaded(name), nullptr);
  }
  EXPECT_TRUE(stores->open("nested/ok.json"));
  // Destroying the service saves its open stores, so the check that follows covers that write as
  // well.
  stores.reset();
  EXPECT_EQ(test::read_file(file("vault.hold")), "PARTI");
}

}  // namespace
