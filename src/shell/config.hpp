#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace app_lib::shell {

struct WindowConfig {
  std::string label;
  std::string url;  // route of the page, relative to the root
  std::string title;
  int width = 800;
  int height = 600;
  bool center = false;
  bool resizable = true;
  bool transparent = false;
  bool decorations = true;
  bool shadow = true;
  bool visible = true;
  bool focus = true;
  bool always_on_top = false;
};

// The shell operations that pages in some windows may call, by service.
struct Capability {
  std::vector<std::string> windows;
  std::vector<std::pair<std::string, std::vector<std::string>>> allow;
};

struct UpdaterConfig {
  std::vector<std::string> endpoints;
  std::string public_key;  // Base64 of a minisign public key file
};

struct AppConfig {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::string authors;
  std::string description;
  std::vector<WindowConfig> windows;
  std::vector<std::string> deep_link_schemes;
  // Transparent windows get a web view that draws no background of its own.
  bool transparent_web_views = true;
  Capability capability;
  // URL patterns the opener may open ("https://*" and the like).
  std::vector<std::string> opener_scope;
  std::string api_host;  // the maker's service, shared by the updater and the account client
  UpdaterConfig updater;
  std::string content_security_policy;
  std::vector<std::string> icons;
};

struct Asset {
  std::string body;
  std::string mime;
};

// Answers a request path of the program's own pages; never touches the disk.
using AssetLookup = std::function<std::optional<Asset>(std::string_view path)>;

// What start-up builds once and hands to the shell.
struct Context {
  AppConfig config;
  AssetLookup assets;
};

}  // namespace app_lib::shell
