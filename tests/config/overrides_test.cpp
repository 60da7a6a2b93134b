// Where the updater's endpoint and key come from, compiled twice: as a release build
// reads its configuration (QUAVELY_TEST_OVERRIDES 0) and as a build made for tests (1).
#include <gtest/gtest.h>

#include "config/builtin.hpp"
#include "support/fixtures.hpp"

namespace {

constexpr const char* kTestEndpoint =
    "http://127.0.0.1:9/api/app/updater/{{target}}/{{current_version}}";
// Base64 of another minisign key file.
constexpr const char* kTestKey =
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgQUFBQUFBQUFBQUFBQUFBQQpSV1FBQUFBQUFBQUFB"
    "QUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBCg==";

app_lib::shell::AppConfig with_overrides(std::optional<std::string> host) {
  test::ScopedEnv endpoint("QUAVELY_UPDATER_ENDPOINT", kTestEndpoint);
  test::ScopedEnv key("QUAVELY_UPDATER_PUBKEY", kTestKey);
  test::ScopedEnv api("QUAVELY_API_HOST", std::move(host));
  return app_lib::config::builtin();
}

app_lib::shell::AppConfig without_overrides() {
  test::ScopedEnv endpoint("QUAVELY_UPDATER_ENDPOINT", std::nullopt);
  test::ScopedEnv key("QUAVELY_UPDATER_PUBKEY", std::nullopt);
  test::ScopedEnv api("QUAVELY_API_HOST", std::nullopt);
  return app_lib::config::builtin();
}

const std::vector<std::string> kBuiltInEndpoints = {
    "https://quavely.vantorelworks.fr/api/app/updater/{{target}}/{{current_version}}"};

}  // namespace

#if QUAVELY_TEST_OVERRIDES
TEST(UpdaterSettingsOfATestBuild, ComeFromTheEnvironmentWhenSet) {
  auto config = with_overrides(std::nullopt);
  EXPECT_EQ(config.updater.endpoints, std::vector<std::string>{kTestEndpoint});
  EXPECT_EQ(config.updater.public_key, kTestKey);
  // Unset, they are the built-in ones; the account service's host leads the endpoint.
  auto plain = without_overrides();
  EXPECT_EQ(plain.updater.endpoints, kBuiltInEndpoints);
  test::ScopedEnv api("QUAVELY_API_HOST", "http://127.0.0.1:7");
  EXPECT_EQ(app_lib::config::builtin().updater.endpoints,
            std::vector<std::string>{
                "http://127.0.0.1:7/api/app/updater/{{target}}/{{current_version}}"});
}
#else
TEST(UpdaterSettingsOfAReleaseBuild, IgnoreTheEnvironment) {
  const auto plain = without_overrides();
  EXPECT_EQ(plain.updater.endpoints, kBuiltInEndpoints);
  EXPECT_EQ(plain.updater.public_key.size(), 152u);
  // Neither the updater's own variables nor another account service host move them.
  for (auto host :
       {std::optional<std::string>(), std::optional<std::string>("http://127.0.0.1:7")}) {
    auto config = with_overrides(host);
    EXPECT_EQ(config.updater.endpoints, kBuiltInEndpoints);
    EXPECT_EQ(config.updater.public_key, plain.updater.public_key);
  }
}
#endif
