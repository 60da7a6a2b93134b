#include "config/builtin.hpp"

#include <cstdlib>

namespace config {
namespace {

// Overridable so that tests can point the program at a service of their own.
std::string setting(const char* variable, std::string_view fallback) {
  const char* value = std::getenv(variable);
  return value != nullptr && *value != '\0' ? value : std::string(fallback);
}

constexpr std::string_view kApiHost = "https://quavely.vantorelworks.fr";

constexpr std::string_view kUpdaterPublicKey =
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgOUNBQ0I2MjlBNUJDNUU0MApSV1JBWHJ5bEtiYXNu"
    "T1k4aUFuK3pDVXJGOWJVWERzUTIrN3ZmQlhRUFd1RXBLZW4raVVOcUoxZwo=";

shell::Capability capability() {
  return {
      .windows = {"main", "settings", "wizard", "store", "updater"},
      .allow =
          {
              {"app",
               {"version", "name", "identifier", "bundle_type", "shell_version",
                "register_listener", "remove_listener", "supports_multiple_windows"}},
              {"autostart", {"enable", "disable", "is_enabled"}},
              {"deep_link", {"get_current"}},
              {"dialog", {"message", "open", "save"}},
              {"event", {"emit", "emit_to", "listen", "unlisten"}},
              {"image", {"new", "from_bytes", "from_path", "rgba", "size"}},
              {"menu",
               {"new",
                "append",
                "prepend",
                "insert",
                "remove",
                "remove_at",
                "items",
                "get",
                "popup",
                "create_default",
                "set_as_app_menu",
                "set_as_window_menu",
                "set_as_help_menu",
                "set_as_windows_menu",
                "text",
                "set_text",
                "is_enabled",
                "set_enabled",
                "is_checked",
                "set_checked",
                "set_accelerator",
                "set_icon"}},
              {"opener", {"open_url", "reveal_item_in_dir"}},
              {"os",
               {"arch", "exe_extension", "family", "locale", "os_type", "platform", "version"}},
              {"path",
               {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve",
                "resolve_directory"}},
              {"process", {"exit", "restart"}},
              {"resources", {"close"}},
              {"store",
               {"load", "get_store", "get", "set", "has", "delete", "clear", "reset", "keys",
                "values", "entries", "length", "reload", "save"}},
              {"vault",
               {"initialize", "load_client", "create_client", "get_store_record",
                "save_store_record", "remove_store_record", "save_secret", "execute_procedure",
                "save"}},
              {"tray",
               {"new", "get_by_id", "remove_by_id", "set_icon", "set_icon_as_template", "set_menu",
                "set_show_menu_on_left_click", "set_menu_on_left_click", "set_temp_dir_path",
                "set_title", "set_tooltip", "set_visible"}},
              {"updater", {"check", "download", "download_and_install", "install"}},
              {"webview",
               {"create_webview_window", "get_all_webviews", "webview_position", "webview_size",
                "toggle_devtools"}},
              {"window",
               {// queries
                "get_all_windows", "title", "theme", "scale_factor", "inner_position",
                "outer_position", "inner_size", "outer_size", "is_fullscreen", "is_maximized",
                "is_minimized", "is_focused", "is_decorated", "is_resizable", "is_maximizable",
                "is_minimizable", "is_closable", "is_visible", "is_enabled", "is_always_on_top",
                "current_monitor", "primary_monitor", "available_monitors", "monitor_from_point",
                "cursor_position", "activity_name", "scene_identifier", "toggle_maximize",
                // actions
                "center", "close", "set_always_on_top", "set_focus", "set_size", "set_title",
                "start_dragging"}},
          },
  };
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
  app.version = "3.5.0";
  app.identifier = "fr.vantorelworks.quavely";
  app.authors = "Vantorel Works";
  app.description = "Musical widget for streamers!";
  app.windows = {main_window};
  app.deep_link_schemes = {"quavely"};
  app.transparent_web_views = true;
  app.capability = capability();
  app.opener_scope = {"mailto:*", "tel:*", "http://*", "https://*"};
  app.api_host = setting("QUAVELY_API_HOST", kApiHost);
  app.updater.endpoints = {app.api_host + "/api/app/updater/{{target}}/{{current_version}}"};
  app.updater.public_key = setting("QUAVELY_UPDATER_PUBKEY", kUpdaterPublicKey);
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

}  // namespace config
