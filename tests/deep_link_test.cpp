#include <gtest/gtest.h>

#include "lib/deep_link.hpp"
#include "lib/setup.hpp"
#include "shell/deep_links.hpp"
#include "support/fixtures.hpp"
#include "support/log_capture.hpp"

namespace {

using app_lib::runtime::Json;

struct Case {
  const char* name;
  std::string payload;
  bool settings_open;
  std::vector<std::string> relayed;  // twitch-callback payloads, in order
  int focused;
};

void PrintTo(const Case& c, std::ostream* os) {
  *os << c.name;
}

class DeepLinkListener : public testing::TestWithParam<Case> {};

TEST_P(DeepLinkListener, RelaysTwitchCallbacks) {
  const auto& c = GetParam();
  test::FakeApp fake;
  if (c.settings_open) fake.windows.open.insert("settings");
  test::LogCapture logs;

  app_lib::on_deep_link(fake.app, c.payload);

  std::vector<std::string> relayed;
  for (const auto& e : fake.windows.events("twitch-callback")) {
    EXPECT_EQ(e.label, "");  // every window
    relayed.push_back(Json::parse(e.payload).get<std::string>());
  }
  EXPECT_EQ(relayed, c.relayed);
  EXPECT_EQ(fake.windows.focused, std::vector<std::string>(c.focused, "settings"));
  EXPECT_TRUE(fake.windows.shown.empty());

  std::vector<std::string> expected_logs = {"deep-link received: " + c.payload};
  for (const auto& url : c.relayed) expected_logs.push_back("twitch callback: " + url);
  EXPECT_EQ(logs.messages("app_lib"), expected_logs);
}

const std::string kSuccess = "quavely://twitch/callback?status=success";

INSTANTIATE_TEST_SUITE_P(
    Cases, DeepLinkListener,
    testing::Values(
        Case{"settings_open", Json::array({kSuccess}).dump(), true, {kSuccess}, 1},
        Case{"settings_closed", Json::array({kSuccess}).dump(), false, {kSuccess}, 0},
        Case{
            "two_callbacks_in_order",
            R"(["quavely://twitch/callback?status=error","quavely://x/twitch/callback?status=success"])",
            true,
            {"quavely://twitch/callback?status=error",
             "quavely://x/twitch/callback?status=success"},
            2},
        Case{"other_link", R"(["quavely://settings/open"])", true, {}, 0},
        Case{"mixed",
             R"(["quavely://other", "quavely://twitch/callback"])",
             false,
             {"quavely://twitch/callback"},
             0},
        Case{"not_json", "quavely://twitch/callback", true, {}, 0},
        Case{"json_object", R"({"url":"quavely://twitch/callback"})", true, {}, 0},
        Case{"array_with_a_number", R"(["quavely://twitch/callback", 3])", true, {}, 0},
        Case{"capitals_do_not_match",
             R"(["quavely://Twitch/Callback?status=success"])",
             true,
             {},
             0}),
    [](const auto& info) { return info.param.name; });

TEST(DeepLinks, EmitsTheLinksOfALaunchAsOneArray) {
  test::FakeApp fake;
  app_lib::shell::DeepLinks links({"quavely"}, fake.app.events());
  std::vector<std::string> payloads;
  fake.app.events().listen("deep-link://new-url",
                           [&](const std::string& p) { payloads.push_back(p); });

  std::vector<std::string> none = {"--verbose", "/tmp/file", "https://example.com"};
  links.handle_arguments(none);
  EXPECT_TRUE(payloads.empty());

  std::vector<std::string> args = {"--flag", kSuccess, "QUAVELY://twitch/callback",
                                   "quavelyx://no"};
  links.handle_arguments(args);
  ASSERT_EQ(payloads.size(), 1u);
  EXPECT_EQ(Json::parse(payloads[0]), Json::array({kSuccess, "QUAVELY://twitch/callback"}));
  EXPECT_EQ(links.current(), (std::vector<std::string>{kSuccess, "QUAVELY://twitch/callback"}));
}

TEST(DeepLinks, SetupRelaysALaunchLinkToThePages) {
  test::FakeApp fake;
  fake.windows.open = {"main", "settings"};
  app_lib::setup(fake.app);
  app_lib::shell::DeepLinks links({"quavely"}, fake.app.events());
  std::vector<std::string> args = {kSuccess};
  links.handle_arguments(args);
  auto relayed = fake.windows.events("twitch-callback");
  ASSERT_EQ(relayed.size(), 1u);
  EXPECT_EQ(relayed[0].payload, Json(kSuccess).dump());
  EXPECT_EQ(fake.windows.focused, std::vector<std::string>{"settings"});
}

TEST(DeepLinks, RegistersTheSchemeHandlerForTheDesktop) {
  test::FakeApp fake;
  test::write_file(fake.home.path() / "config" / "mimeapps.list",
                   "[Default Applications]\ntext/html=firefox.desktop\n");
  app_lib::shell::DeepLinks links({"quavely"}, fake.app.events());
  ASSERT_TRUE(links.register_handler("quavely", "/opt/my apps/quavely"));
  auto entry =
      test::read_file(fake.home.path() / "data" / "applications" / "quavely-handler.desktop");
  EXPECT_NE(entry.find("Exec=\"/opt/my apps/quavely\" %u\n"), std::string::npos) << entry;
  EXPECT_NE(entry.find("MimeType=x-scheme-handler/quavely;\n"), std::string::npos);
  EXPECT_EQ(test::read_file(fake.home.path() / "config" / "mimeapps.list"),
            "[Default Applications]\ntext/html=firefox.desktop\n"
            "x-scheme-handler/quavely=quavely-handler.desktop\n");
}

TEST(DeepLinks, SetsTheDefaultHandlerInAnyMimeappsFile) {
  struct Case {
    const char* before;
    const char* after;
  };
  const char* entry = "x-scheme-handler/quavely=quavely-handler.desktop";
  const Case cases[] = {
      {"", "[Default Applications]\nE\n"},
      {"[Added Associations]\na=b.desktop\n",
       "[Added Associations]\na=b.desktop\n\n[Default Applications]\nE\n"},
      {"[Default Applications]\nx-scheme-handler/quavely=old.desktop\nc=d.desktop\n",
       "[Default Applications]\nE\nc=d.desktop\n"},
      {"[Default Applications]\na=b.desktop\n\n[Added Associations]\nx-scheme-handler/quavely=z\n",
       "[Default Applications]\na=b.desktop\nE\n\n[Added "
       "Associations]\nx-scheme-handler/quavely=z\n"},
      {"[Default Applications]\nE\n", "[Default Applications]\nE\n"},
  };
  auto expand = [&](std::string text) {
    for (auto at = text.find('E'); at != std::string::npos; at = text.find('E', at + 1)) {
      if ((at == 0 || text[at - 1] == '\n') && text[at + 1] == '\n') text.replace(at, 1, entry);
    }
    return text;
  };
  for (const auto& c : cases) {
    EXPECT_EQ(app_lib::shell::with_default_application(expand(c.before), "x-scheme-handler/quavely",
                                                       "quavely-handler.desktop"),
              expand(c.after))
        << c.before;
  }
}

}  // namespace
