/*
 * Checks embedded page files from folder to answer. The generator turns a folder into a table of
 * compressed entries with a perfect hash, `find_asset` finds an entry by its exact path,
 * `lookup_asset` adds fallbacks and decompression, and `make_asset_lookup` can fill values into
 * HTML. The table linked into the test is compared with the fixture files it came from, while
 * `hand_table` builds the special ones, such as those with damaged streams. The generator tests
 * run the real program on temporary folders and look at its exit code and output.
 */
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/child_process.hpp"
#include "shell/asset_hash.hpp"
#include "shell/assets.hpp"
#include "support/fixtures.hpp"

namespace {

namespace fs = std::filesystem;

// The folder the table linked into this test was generated from.
const fs::path kFixtures = QUAVELY_ASSET_FIXTURES;

// Expected bytes, read from disk. The leading slash is cut because joining with an absolute path
// would discard `kFixtures`. `url` must not be empty, since `substr(1)` throws on an empty view.
std::string fixture(std::string_view url) {
  return test::read_file(kFixtures / url.substr(1));
}

const app_lib::shell::AssetTable& table() {
  return app_lib::shell::embedded_assets();
}

// A table over entries built in the test, hashed as the generator hashes.
struct HandTable {
  std::vector<std::string> bytes;  // owns what the entries view
  std::vector<app_lib::shell::AssetEntry> entries;
  app_lib::shell::PerfectHash hash;

  app_lib::shell::AssetTable view() const { return {entries, hash.seeds, hash.slots}; }
};

// `stored` pairs a path with its compressed bytes, and `sizes` gives the recorded full size at the
// same index. Paths must differ: a repeat makes `build_perfect_hash` return an error, and its
// result is dereferenced unchecked.
HandTable hand_table(std::vector<std::pair<std::string, std::string>> stored,
                     std::vector<std::size_t> sizes) {
  HandTable t;
  // Room for two strings per entry, because entries and keys view strings inside this vector.
  // Growing it would move short strings, whose characters can sit in the string object itself, and
  // leave those views dangling.
  t.bytes.reserve(stored.size() * 2);
  std::vector<std::string_view> keys;
  for (std::size_t i = 0; i < stored.size(); ++i) {
    const std::string& path = t.bytes.emplace_back(stored[i].first);
    const std::string& brotli = t.bytes.emplace_back(stored[i].second);
    t.entries.push_back({path, brotli, sizes[i]});
    keys.push_back(path);
  }
  t.hash = *app_lib::shell::build_perfect_hash(keys);
  return t;
}

TEST(AssetLookup, FollowsTheLookupOrder) {
  struct Case {
    const char* request;
    const char* served;
  };
  // The order these rows pin down is the exact path, then the path with `.html`, then `index.html`
  // in the folder of that name, then the root page. `/guide` stops at the second step although
  // `/guide/index.html` exists; `/settings` misses the first three and gets the root.
  const Case cases[] = {
      {"/index.html", "/index.html"},
      {"/", "/index.html"},
      {"", "/index.html"},
      {"/settings/global", "/settings/global/index.html"},
      {"/settings/global/", "/settings/global/index.html"},
      {"/404", "/404.html"},
      {"/404.html", "/404.html"},
      // Both a page and a folder of that name: the page comes first.
      {"/guide", "/guide.html"},
      {"/guide/", "/guide/index.html"},
      {"/assets/app-1a2b.js", "/assets/app-1a2b.js"},
      // Routes of the pages themselves and missing files reach the root shell.
      {"/store/some-theme", "/index.html"},
      {"/assets/missing.js", "/index.html"},
      {"/settings", "/index.html"},
  };
  // Pages of distinct bytes, or a wrong hit could pass for the right one.
  std::set<std::string> served, bodies;
  for (const Case& c : cases) {
    served.insert(c.served);
    bodies.insert(fixture(c.served));
  }
  ASSERT_EQ(bodies.size(), served.size());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request);
    auto asset = app_lib::shell::lookup_asset(table(), c.request);
    ASSERT_TRUE(asset);
    EXPECT_EQ(asset->body, fixture(c.served));
    EXPECT_EQ(asset->mime, app_lib::shell::mime_for(c.served));
  }
}

// A lookup that normalised, decoded or split the path (or read the disk) would
// serve 404.html or the route page here; as plain keys they all miss.
TEST(AssetLookup, RequestPathsAreOnlyKeys) {
  // `%34%30%34` decodes to 404, so that row would find `/404.html` if anything were decoded.
  // `/404.HTML` misses because keys keep their case, unlike extensions in `mime_for`.
  const char* requests[] = {
      "/../etc/passwd",
      "/%2e%2e/index.html",
      "/assets/../404.html",
      "/settings/global/../../404.html",
      "/%34%30%34.html",
      "//404.html",
      "/404.html?x=1",
      "/404.html#y",
      "/index.html?x=1",
      "/settings//global",
      "404.html",
      "/404.html/",
      "/404.HTML",
  };
  const std::string root = fixture("/index.html");
  for (const char* request : requests) {
    SCOPED_TRACE(request);
    auto asset = app_lib::shell::lookup_asset(table(), request);
    ASSERT_TRUE(asset);
    EXPECT_EQ(asset->body, root);
    EXPECT_EQ(asset->mime, "text/html; charset=utf-8");
  }
}

TEST(AssetLookup, EveryFileIsServedUnderItsOwnPathWithItsExactBytes) {
  std::size_t files = 0;
  for (const auto& entry : fs::recursive_directory_iterator(kFixtures)) {
    if (!entry.is_regular_file()) continue;
    ++files;
    const std::string url = "/" + entry.path().lexically_relative(kFixtures).generic_string();
    SCOPED_TRACE(url);
    const app_lib::shell::AssetEntry* stored = app_lib::shell::find_asset(table(), url);
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->path, url);
    auto asset = app_lib::shell::lookup_asset(table(), url);
    ASSERT_TRUE(asset);
    EXPECT_EQ(asset->body, test::read_file(entry.path()));
    EXPECT_EQ(asset->body.size(), stored->size);
    EXPECT_EQ(asset->mime, app_lib::shell::mime_for(url));
  }
  // Each file was found above, so equal counts mean that the table holds no entry without a file.
  EXPECT_EQ(table().entries.size(), files);
  EXPECT_TRUE(std::ranges::is_sorted(table().entries, {}, &app_lib::shell::AssetEntry::path));
}

TEST(AssetLookup, BinaryBytesRoundTrip) {
  auto icon = app_lib::shell::lookup_asset(table(), "/favicon.ico");
  ASSERT_TRUE(icon);
  // The fixture must keep the bytes a text path would mangle.
  ASSERT_NE(icon->body.find('\0'), std::string::npos);
  ASSERT_NE(icon->body.find('\xff'), std::string::npos);
  EXPECT_EQ(icon->body, fixture("/favicon.ico"));
  EXPECT_EQ(icon->mime, "image/x-icon");

  // An empty file is still an asset: the optional holds a value with an empty body, unlike the
  // result for a damaged stream.
  auto empty = app_lib::shell::lookup_asset(table(), "/robots.txt");
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->body, "");
  EXPECT_EQ(empty->mime, "text/plain; charset=utf-8");
}

TEST(AssetLookup, ServesThroughTheShellsLookupType) {
  app_lib::shell::AssetLookup lookup = app_lib::shell::make_asset_lookup(table());
  auto asset = lookup("/settings/global");
  ASSERT_TRUE(asset);
  EXPECT_EQ(asset->body, fixture("/settings/global/index.html"));
}

TEST(AssetLookup, DamagedStreamGivesNoAsset) {
  const app_lib::shell::AssetEntry& root = *app_lib::shell::find_asset(table(), "/index.html");
  const std::string good(root.brotli);
  struct Case {
    const char* name;
    std::string brotli;
    std::size_t size;
  };
  // The first row gives its length because the text begins with a zero byte, at which a plain C
  // string would end. A stream of no bytes fails even with a recorded size of 0. The last three
  // rows show that a stream must yield exactly `size` bytes and end where the stored bytes end.
  const Case cases[] = {
      {"garbage", std::string("\x00\xffnot brotli\x80", 14), 40},
      {"no bytes", "", 0},
      {"truncated", good.substr(0, good.size() / 2), root.size},
      {"longer than recorded", good, root.size - 1},
      {"shorter than recorded", good, root.size + 1},
      {"bytes after the stream", good + "tail", root.size},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto damaged = hand_table({{"/index.html", good}, {"/bad.js", c.brotli}}, {root.size, c.size});
    // The damaged hit is the answer: no fallback to the root shell.
    EXPECT_EQ(app_lib::shell::lookup_asset(damaged.view(), "/bad.js"), std::nullopt);
    auto intact = app_lib::shell::lookup_asset(damaged.view(), "/index.html");
    ASSERT_TRUE(intact);
    EXPECT_EQ(intact->body, fixture("/index.html"));
  }
}

TEST(AssetLookup, EmptyTableAnswersNothing) {
  const app_lib::shell::AssetTable empty{};
  EXPECT_EQ(app_lib::shell::find_asset(empty, "/index.html"), nullptr);
  EXPECT_EQ(app_lib::shell::lookup_asset(empty, "/"), std::nullopt);
}

TEST(AssetMime, FollowsTheExtensionIgnoringCase) {
  struct Case {
    const char* path;
    const char* mime;
  };
  // The last dot of the last path segment decides: `/a.html.gz` is not HTML, and the dot in the
  // folder of `/.html/readme` does not count. A missing, empty or unknown extension gives the
  // octet-stream type.
  const Case cases[] = {
      {"/index.html", "text/html; charset=utf-8"},
      {"/INDEX.HTML", "text/html; charset=utf-8"},
      {"/assets/app-1a2b.js", "text/javascript; charset=utf-8"},
      {"/assets/worker.mjs", "text/javascript; charset=utf-8"},
      {"/assets/main.css", "text/css; charset=utf-8"},
      {"/Main.Css", "text/css; charset=utf-8"},
      {"/locales/en.json", "application/json"},
      {"/assets/app.js.map", "application/json"},
      {"/logo.svg", "image/svg+xml"},
      {"/a.png", "image/png"},
      {"/A.PNG", "image/png"},
      {"/a.webp", "image/webp"},
      {"/a.jpg", "image/jpeg"},
      {"/a.jpeg", "image/jpeg"},
      {"/a.gif", "image/gif"},
      {"/favicon.ico", "image/x-icon"},
      {"/fonts/x.woff2", "font/woff2"},
      {"/fonts/x.woff", "font/woff"},
      {"/fonts/x.ttf", "font/ttf"},
      {"/fonts/x.otf", "font/otf"},
      {"/robots.txt", "text/plain; charset=utf-8"},
      {"/a.wasm", "application/wasm"},
      {"/a.bin", "application/octet-stream"},
      {"/LICENSE", "application/octet-stream"},
      {"/.html/readme", "application/octet-stream"},
      {"/a.html.gz", "application/octet-stream"},
      {"/a.", "application/octet-stream"},
      {"", "application/octet-stream"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(app_lib::shell::mime_for(c.path), c.mime) << c.path;
  }
}

// Each round adds one path with `i` in it, so no two are alike: `/assets/chunk-0.js`,
// `/assets/chunk-1.css`, `/page2/index.html`, then `/icons/aaaa3`, where 3 % 7 + 1 gives four
// letters.
std::vector<std::string> synthetic_paths(std::size_t count) {
  std::vector<std::string> paths;
  for (std::size_t i = 0; paths.size() < count; ++i) {
    switch (i % 4) {
      case 0:
        paths.push_back("/assets/chunk-" + std::to_string(i) + ".js");
        break;
      case 1:
        paths.push_back("/assets/chunk-" + std::to_string(i) + ".css");
        break;
      case 2:
        paths.push_back("/page" + std::to_string(i) + "/index.html");
        break;
      default:
        paths.push_back("/icons/" + std::string(i % 7 + 1, 'a') + std::to_string(i));
        break;
    }
  }
  return paths;
}

TEST(AssetHash, GivesEveryKeyASlotOfItsOwn) {
  for (std::size_t count : {1, 2, 3, 5, 17, 64, 500, 2000}) {
    SCOPED_TRACE(count);
    const auto paths = synthetic_paths(count);
    const std::vector<std::string_view> keys(paths.begin(), paths.end());
    auto hash = app_lib::shell::build_perfect_hash(keys);
    ASSERT_TRUE(hash) << hash.error();
    ASSERT_FALSE(hash->seeds.empty());
    // The hash is minimal, with as many slots as keys. `slots` maps a slot to the key's index in
    // the input, which lets the entries keep their own order.
    ASSERT_EQ(hash->slots.size(), count);
    std::set<std::size_t> used;
    for (std::uint32_t i = 0; i < count; ++i) {
      const std::size_t slot = app_lib::shell::asset_slot(keys[i], hash->seeds, hash->slots.size());
      ASSERT_LT(slot, count);
      EXPECT_EQ(hash->slots[slot], i) << keys[i];
      used.insert(slot);
    }
    EXPECT_EQ(used.size(), count);
  }
}

TEST(AssetHash, TableFindsItsKeysAndNoOthers) {
  const auto paths = synthetic_paths(500);
  std::vector<std::pair<std::string, std::string>> stored;
  for (const auto& path : paths) stored.emplace_back(path, "");
  auto hand = hand_table(stored, std::vector<std::size_t>(paths.size(), 0));
  for (const auto& path : paths) {
    const app_lib::shell::AssetEntry* entry = app_lib::shell::find_asset(hand.view(), path);
    ASSERT_NE(entry, nullptr) << path;
    EXPECT_EQ(entry->path, path);
  }
  // All 500 slots are taken, so an absent path lands on some entry, and comparing the paths is
  // what rejects it. `chunk-0.jsx` extends a stored key, `/page2` is the start of one, and
  // `chunk-1` is stored as `.css`.
  for (const char* absent : {"", "/", "/assets/chunk-0.jsx", "/assets/chunk-1.js", "/page2"}) {
    EXPECT_EQ(app_lib::shell::find_asset(hand.view(), absent), nullptr) << absent;
  }
}

TEST(AssetHash, SameKeysSameHashAndRepeatsRefused) {
  const auto paths = synthetic_paths(300);
  const std::vector<std::string_view> keys(paths.begin(), paths.end());
  auto first = app_lib::shell::build_perfect_hash(keys);
  auto second = app_lib::shell::build_perfect_hash(keys);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->seeds, second->seeds);
  EXPECT_EQ(first->slots, second->slots);

  // No keys is a success with nothing in it. A repeated key is an error that names it, since equal
  // keys share a slot whatever the seed.
  auto none = app_lib::shell::build_perfect_hash({});
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->seeds.empty() && none->slots.empty());

  const std::string_view repeated[] = {"/a.js", "/b.js", "/a.js"};
  auto refused = app_lib::shell::build_perfect_hash(repeated);
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().find("/a.js"), std::string::npos);
}

// Takes the input folder, the output file and optionally a depfile. A failed start is reported
// with EXPECT because ASSERT needs a function returning void; the caller then gets a default
// result. The exit code is left to the caller to check.
app_lib::runtime::ProcessOutput generate(const std::vector<std::string>& args) {
  auto out = app_lib::runtime::run_process(QUAVELY_ASSET_TABLE_BIN, args);
  EXPECT_TRUE(out) << out.error().message;
  return out ? *out : app_lib::runtime::ProcessOutput{};
}

TEST(AssetTableGenerator, SameBytesEveryRunAndUnchangedOutputUntouched) {
  test::TempDir dir;
  const fs::path out = dir.path() / "table.cpp";
  ASSERT_EQ(generate({kFixtures.string(), out.string()}).exit_code, 0);
  const std::string first = test::read_file(out);
  ASSERT_NE(first.find("\"/settings/global/index.html\""), std::string::npos);

  // Moved back an hour so that a rewrite shows even within the same clock tick as the first write.
  const auto old = fs::last_write_time(out) - std::chrono::hours(1);
  fs::last_write_time(out, old);
  ASSERT_EQ(generate({kFixtures.string(), out.string()}).exit_code, 0);
  EXPECT_EQ(fs::last_write_time(out), old);
  EXPECT_EQ(test::read_file(out), first);

  // Another folder with the same files, created in another order.
  const fs::path copy = dir.path() / "copy";
  std::vector<fs::path> files;
  for (const auto& entry : fs::recursive_directory_iterator(kFixtures)) {
    if (entry.is_regular_file()) files.push_back(entry.path());
  }
  // Files are created in descending order, so a table that followed the order of directory entries
  // could come out different. The equal text below also shows that the folder's own path does not
  // affect it.
  std::ranges::sort(files, std::greater{});
  for (const auto& file : files) {
    test::write_file(copy / file.lexically_relative(kFixtures), test::read_file(file));
  }
  const fs::path copied = dir.path() / "copied.cpp";
  ASSERT_EQ(generate({copy.string(), copied.string()}).exit_code, 0);
  EXPECT_EQ(test::read_file(copied), first);
}

TEST(AssetTableGenerator, TakesNoLinkOutOfTheFolder) {
  test::TempDir dir;
  const fs::path in = dir.path() / "in";
  test::write_file(in / "index.html", "root");
  test::write_file(dir.path() / "secret.txt", "secret");
  test::write_file(dir.path() / "elsewhere" / "page.html", "elsewhere");
  // `create_symlink` takes the target first, then the link. A link to a file inside the folder is
  // stored under its own name; links that lead out, dangle or point at a folder are skipped
  // without failing the run. `loop` points at the folder that holds it, so a walk that followed it
  // would come round again.
  fs::create_symlink(in / "index.html", in / "inside.html");
  fs::create_symlink(dir.path() / "secret.txt", in / "outside.txt");
  fs::create_symlink("../secret.txt", in / "relative.txt");
  fs::create_directory_symlink(dir.path() / "elsewhere", in / "linked");
  fs::create_directory_symlink(in, in / "loop");
  fs::create_symlink(dir.path() / "missing", in / "dangling.txt");

  const fs::path out = dir.path() / "table.cpp";
  auto run = generate({in.string(), out.string()});
  ASSERT_EQ(run.exit_code, 0) << run.stderr_bytes;
  const std::string text = test::read_file(out);
  EXPECT_NE(text.find("\"/index.html\""), std::string::npos);
  EXPECT_NE(text.find("\"/inside.html\""), std::string::npos);
  for (const char* absent : {"outside.txt", "relative.txt", "/linked", "/loop", "dangling"}) {
    EXPECT_EQ(text.find(absent), std::string::npos) << absent;
  }
}

TEST(AssetTableGenerator, BadInputFailsAndKeepsTheOldTable) {
  test::TempDir dir;
  const fs::path out = dir.path() / "table.cpp";
  test::write_file(out, "old table");
  test::write_file(dir.path() / "file", "not a folder");
  // A newline in a file name is refused, just as a missing folder or a plain file is as input.
  test::write_file(dir.path() / "control" / "a\nb.html", "x");
  for (const fs::path& input :
       {dir.path() / "missing", dir.path() / "file", dir.path() / "control"}) {
    SCOPED_TRACE(input.string());
    auto run = generate({input.string(), out.string()});
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_NE(run.stderr_bytes.find("quavely-asset-table: "), std::string::npos);
    EXPECT_EQ(test::read_file(out), "old table");
  }
}

TEST(AssetTableGenerator, DepfileNamesEveryInput) {
  test::TempDir dir;
  const fs::path out = dir.path() / "table.cpp";
  const fs::path deps = dir.path() / "table.d";
  ASSERT_EQ(generate({kFixtures.string(), out.string(), deps.string()}).exit_code, 0);
  const std::string text = test::read_file(deps);
  EXPECT_EQ(text.rfind(out.string() + ":", 0), 0u);
  const fs::path root = fs::canonical(kFixtures);
  // Folders count as inputs too, the empty string being the root itself, so that adding a file can
  // make the table out of date. The space after the path matters: without it, the root would match
  // the start of any file's path.
  for (const char* input : {"", "/settings/global", "/favicon.ico", "/fonts/x.woff2"}) {
    EXPECT_NE(text.find(root.string() + input + " "), std::string::npos) << input;
  }
}

}  // namespace

TEST(PageValues, FilledInOnePassAndKeptInsideTheirString) {
  const app_lib::shell::PageValues values{{"QUAVELY_API_HOST", "http://127.0.0.1:8080"},
                                          {"OTHER", "%QUAVELY_API_HOST%"}};
  struct Case {
    const char* html;
    const char* filled;
  };
  // Unknown names, lone percent signs and a placeholder without its closing sign stay as written.
  const Case cases[] = {
      {R"({"apiHost": "%QUAVELY_API_HOST%"})", R"({"apiHost": "http://127.0.0.1:8080"})"},
      // A value is never searched again for a placeholder.
      {"%OTHER%", "%QUAVELY_API_HOST%"},
      {"100% %UNKNOWN% %", "100% %UNKNOWN% %"},
      {"%QUAVELY_API_HOST%%QUAVELY_API_HOST", "http://127.0.0.1:8080%QUAVELY_API_HOST"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(app_lib::shell::fill_page_values(c.html, values), c.filled) << c.html;

  const app_lib::shell::PageValues hostile{{"V", "a\"b\\c</script><x>&\n"}};
  EXPECT_EQ(app_lib::shell::fill_page_values("\"%V%\"", hostile),
            R"("a\"b\\c\u003c/script\u003e\u003cx\u003e\u0026\u000a")");
}

// `/` resolves to the HTML page, where the value appears; the plain text file comes back as
// stored.
TEST(PageValues, OnlyHtmlBodiesAreFilled) {
  const auto lookup =
      app_lib::shell::make_asset_lookup(table(), {{"QUAVELY_API_HOST", "http://h:1"}});
  auto page = lookup("/");
  ASSERT_TRUE(page);
  EXPECT_NE(page->body.find(R"({"apiHost":"http://h:1"})"), std::string::npos) << page->body;
  auto text = lookup("/robots.txt");
  ASSERT_TRUE(text);
  EXPECT_EQ(text->body, fixture("/robots.txt"));
}
