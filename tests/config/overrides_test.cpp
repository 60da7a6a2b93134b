// Where the account service's address and the updater's endpoint and key come from,
// compiled twice: as a release build reads its configuration (QUAVELY_TEST_OVERRIDES 0)
// and as a build made for tests (1).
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

constexpr const char* kBuiltInHost = "https://quavely.vantorelworks.fr";
const std::vector<std::string> kBuiltInEndpoints = {
    "https://quavely.vantorelworks.fr/api/app/updater/{{target}}/{{current_version}}"};

}  // namespace

#if QUAVELY_TEST_OVERRIDES
TEST(ServicesOfATestBuild, ComeFromTheEnvironmentWhenSet) {
  auto config = with_overrides(std::nullopt);
  EXPECT_EQ(config.updater.endpoints, std::vector<std::string>{kTestEndpoint});
  EXPECT_EQ(config.updater.public_key, kTestKey);
  // Unset, they are the built-in ones; the account service's host leads the endpoint.
  auto plain = without_overrides();
  EXPECT_EQ(plain.updater.endpoints, kBuiltInEndpoints);
  test::ScopedEnv api("QUAVELY_API_HOST", "http://127.0.0.1:7");
  const auto pointed = app_lib::config::builtin();
  EXPECT_EQ(pointed.updater.endpoints,
            std::vector<std::string>{
                "http://127.0.0.1:7/api/app/updater/{{target}}/{{current_version}}"});
  // The pages talk to the test's account service, which their policy lets them reach.
  EXPECT_EQ(pointed.api_host, "http://127.0.0.1:7");
  EXPECT_NE(pointed.content_security_policy.find(" http://127.0.0.1:7;"), std::string::npos)
      << pointed.content_security_policy;
}
#else
TEST(ServicesOfAReleaseBuild, IgnoreTheEnvironment) {
  const auto plain = without_overrides();
  EXPECT_EQ(plain.api_host, kBuiltInHost);
  EXPECT_EQ(plain.updater.endpoints, kBuiltInEndpoints);
  EXPECT_EQ(plain.updater.public_key.size(), 152u);
  // No variable moves the account service (what the pages and their policy are given),
  // the updater's endpoint or its key.
  for (auto host : {std::optional<std::string>(), std::optional<std::string>("http://127.0.0.1:7"),
                    std::optional<std::string>("https://quavely.example.net")}) {
    SCOPED_TRACE(host.value_or("unset"));
    auto config = with_overrides(host);
    EXPECT_EQ(config.api_host, kBuiltInHost);
    EXPECT_EQ(config.content_security_policy, plain.content_security_policy);
    EXPECT_EQ(config.updater.endpoints, kBuiltInEndpoints);
    EXPECT_EQ(config.updater.public_key, plain.updater.public_key);
  }
}
#endif
