#include "config/builtin.hpp"

namespace config {
namespace {

// Stands in for the page bundle until the pages are embedded.
constexpr std::string_view kRootPage = R"html(<!doctype html>
<html lang="en">
<head>
<meta charset="utf-8">
<title>quavely</title>
<style>
  html, body { margin: 0; background: transparent; font: 14px system-ui, sans-serif; }
  #container { display: inline-block; margin: 8px; padding: 12px 16px; border-radius: 12px;
               background: rgba(28, 25, 23, 0.85); color: #fafaf9; }
</style>
</head>
<body>
<div id="container">quavely</div>
</body>
</html>
)html";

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
  return app;
}

std::expected<shell::Context, std::string> build_context() {
  shell::Context context;
  context.config = builtin();
  context.assets = [](std::string_view) -> std::optional<shell::Asset> {
    return shell::Asset{std::string(kRootPage), "text/html"};
  };
  return context;
}

}  // namespace config
