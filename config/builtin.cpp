#include "config/builtin.hpp"

#include "config/contracts.hpp"
#include "config/identity.hpp"
#include "runtime/json.hpp"

#include <cstdlib>

namespace app_lib::config {
namespace {

// Overridable so that tests can point the program at a service of their own.
std::string setting(const char* variable, std::string_view fallback) {
  const char* value = std::getenv(variable);
  return value != nullptr && *value != '\0' ? value : std::string(fallback);
}

constexpr std::string_view kApiHost = "https://quavely.vantorelworks.fr";
constexpr std::string_view kUpdaterPath = "/api/app/updater/{{target}}/{{current_version}}";

#ifndef QUAVELY_TEST_OVERRIDES
#define QUAVELY_TEST_OVERRIDES 0
#endif
// Only a build made for tests lets the environment name another account service, update
// service and key: a release speaks to its built-in services alone, and a key that anyone
// who can set a variable replaces is not built in.
constexpr bool kTestOverrides = QUAVELY_TEST_OVERRIDES != 0;

// The maintainer's minisign public key (the Base64 text of quavely.pub); the secret
// key that signs releases is the maintainer's alone and never in the repository.
constexpr std::string_view kUpdaterPublicKey =
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgMTFGN0QwRTgwMDk0QzU1NApSV1JVeFpRQTZORDNF"
    "VzYyVjc4MHRQQjJvYVJ4VGtqZ1VHNFgvQWtnWXZueTJBSHpKeDA0UEFmNwo=";

shell::Capability capability() {
  const auto table = runtime::Json::parse(contracts::PERMISSIONS_JSON);
  shell::Capability capability;
  capability.windows = table.at("windows").get<std::vector<std::string>>();
  for (const auto& [service, operations] : table.at("allow").items()) {
    capability.allow.emplace_back(service, operations.get<std::vector<std::string>>());
  }
  return capability;
}

}  // namespace

shell::AppConfig builtin() {
  shell::WindowConfig main_window;
  main_window.label = "main";
  main_window.url = "index.html";
  main_window.title = "quavely";
  main_window.width = 800;
  main_window.height = 600;
  main_window.center = true;
  main_window.resizable = false;
  main_window.transparent = true;
  main_window.decorations = false;
  main_window.shadow = false;

  shell::AppConfig app;
  app.product_name = "quavely";
  app.version = QUAVELY_VERSION;  // the build's project version
  app.identifier = kIdentifier;
  app.authors = "Vantorel Works";
  app.description = "Musical widget for streamers!";
  app.windows = {main_window};
  app.deep_link_schemes = {"quavely"};
  app.transparent_web_views = true;
  app.capability = capability();
  app.opener_scope = {"mailto:*", "tel:*", "http://*", "https://*"};
  // Tests name a service of their own on a loopback address, the one place plain http is used.
  if constexpr (kTestOverrides) {
    app.api_host = setting("QUAVELY_API_HOST", kApiHost);
    app.updater.endpoints = {
        setting("QUAVELY_UPDATER_ENDPOINT", app.api_host + std::string(kUpdaterPath))};
    app.updater.public_key = setting("QUAVELY_UPDATER_PUBKEY", kUpdaterPublicKey);
  } else {
    app.api_host = std::string(kApiHost);
    app.updater.endpoints = {app.api_host + std::string(kUpdaterPath)};
    app.updater.public_key = std::string(kUpdaterPublicKey);
  }
  // Pages run only their own scripts; they talk to the account service, show remote
  // images and download a track's cover to share it. They have no frames: a frame's
  // script could post to the page's own window and so reach the bridge.
  app.content_security_policy =
      "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline' "
      "https:; font-src 'self' data: https:; "
      "img-src 'self' https: data:; connect-src 'self' https: " +
      app.api_host + "; object-src 'none'; base-uri 'self'; frame-src 'none'; child-src 'none'";
  app.icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
               "icons/icon.ico"};
  return app;
}

}  // namespace app_lib::config
