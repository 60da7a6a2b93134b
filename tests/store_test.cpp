#include <sys/stat.h>

#include <gtest/gtest.h>

#include "shell/store.hpp"
#include "support/fixtures.hpp"

namespace {

using namespace std::chrono_literals;
using app_lib::runtime::Json;

struct StoreFixture : testing::Test {
  test::TempDir dir;
  std::vector<Json> changes;
  std::mutex mutex;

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
  ino_t inode(const std::filesystem::path& path) {
    struct stat st {};
    ::stat(path.c_str(), &st);
    return st.st_ino;
  }
};

TEST_F(StoreFixture, OneSharedStorePerFile) {
  auto stores = service();
  auto a = *stores->open("settings.json");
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
  auto change = [&](const char* key, Json value, bool exists) {
    return Json{{"resourceId", id}, {"key", key}, {"value", value}, {"exists", exists}};
  };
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
  EXPECT_FALSE(std::filesystem::exists(file("settings.json")));
  ASSERT_TRUE(test::eventually([&] { return std::filesystem::exists(file("settings.json")); }));
  EXPECT_EQ(test::read_file(file("settings.json")), "{\n  \"language\": \"en\"\n}\n");
}

TEST_F(StoreFixture, SavesEveryOpenStoreAtExit) {
  {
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
  std::this_thread::sleep_for(400ms);
  EXPECT_EQ(inode(file("settings.json")), after);  // no second write
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

TEST_F(StoreFixture, AFileThatCannotBeReadIsNeverOverwritten) {
  struct Case {
    const char* name;
    const char* content;  // nullptr: a folder in the file's place
    const char* error;
  };
  const std::string deep = "{\"k\":" + test::nested_arrays(100000) + "}";
  const Case cases[] = {
      {"array.json", "[1,2]", "is not a JSON object"},
      {"broken.json", "{\"language\":", "is not a JSON object"},
      {"folder.json", nullptr, "Is a directory"},
      {"deep.json", deep.c_str(), "is not a JSON object: nested deeper than 256 levels"},
  };
  for (const auto& c : cases) {
    if (c.content)
      test::write_file(file(c.name), c.content);
    else
      std::filesystem::create_directory(file(c.name));
  }
  {
    auto stores = service(10ms);
    for (const auto& c : cases) {
      auto store = stores->open(c.name);
      ASSERT_FALSE(store) << c.name;
      EXPECT_NE(store.error().find(c.error), std::string::npos) << store.error();
    }
  }
  for (const auto& c : cases) {
    if (c.content)
      EXPECT_EQ(test::read_file(file(c.name)), c.content);
    else
      EXPECT_TRUE(std::filesystem::is_directory(file(c.name)));
  }
}

TEST_F(StoreFixture, ReloadKeepsMemoryWhenTheFileIsBad) {
  auto stores = service();
  auto store = *stores->open("settings.json");
  store->set("language", "fr");
  test::write_file(file("settings.json"), R"({"language":"en"})");
  ASSERT_TRUE(store->reload());
  EXPECT_EQ(store->get("language"), Json("en"));
  test::write_file(file("settings.json"), "garbage");
  EXPECT_FALSE(store->reload());
  EXPECT_EQ(store->get("language"), Json("en"));
}

TEST_F(StoreFixture, NamesStayInsideTheDataFolder) {
  auto stores = service();
  for (const char* name : {"../settings.json", "/etc/passwd", "a/../../b.json", ""}) {
    auto store = stores->open(name);
    ASSERT_FALSE(store) << name;
    EXPECT_EQ(store.error(), std::string("invalid store path: ") + name);
  }
  EXPECT_TRUE(stores->open("nested/ok.json"));
}

}  // namespace
