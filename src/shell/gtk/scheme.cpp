// The custom scheme of the pages: the embedded assets, never the disk.
#include "shell/gtk/scheme.hpp"

#include <fmt/format.h>
#include <libsoup/soup.h>

#include "shell/gtk/handles.hpp"

namespace app_lib::shell::gtk {
namespace {

// Answers one page request from the asset lookup. A null path counts as "/", and an unset lookup
// ends like an unknown asset, in a not-found error.
void serve(WebKitURISchemeRequest* request, const Context& context) {
  const char* path = webkit_uri_scheme_request_get_path(request);
  auto asset = context.assets ? context.assets(path != nullptr ? path : "/") : std::nullopt;
  if (!asset) {
    ErrorPtr error(g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found: %s", path));
    webkit_uri_scheme_request_finish_error(request, error.get());
    return;
  }
  // The stream reads the body in place and frees it with itself.
  auto* body = new std::string(std::move(asset->body));
  auto stream = GObjectPtr<GInputStream>::adopt(g_memory_input_stream_new_from_data(
      body->data(), static_cast<gssize>(body->size()), nullptr));
  // Ties the body to the stream's lifetime, since the stream was given no free function and may be
  // read after this function returns.
  g_object_set_data_full(
      G_OBJECT(stream.get()), "body", body,
      +[](gpointer data) { delete static_cast<std::string*>(data); });
  auto response = GObjectPtr<WebKitURISchemeResponse>::adopt(
      webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(body->size())));
  webkit_uri_scheme_response_set_content_type(response.get(), asset->mime.c_str());
  // A prefix test, so "text/html; charset=utf-8" gets the policy too. An empty policy adds no
  // header.
  if (asset->mime.starts_with("text/html") && !context.config.content_security_policy.empty()) {
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Security-Policy",
                                context.config.content_security_policy.c_str());
    webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes the headers
  }
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

}  // namespace

// Must run before a page of the scheme is loaded. The callback receives the address of `context`,
// not a copy; the const_cast only fits it through gpointer, and the callback restores the const.
void register_page_scheme(WebKitWebContext* web, const Context& context) {
  webkit_web_context_register_uri_scheme(
      web, kPageScheme,
      +[](WebKitURISchemeRequest* request, gpointer context) {
        serve(request, *static_cast<const Context*>(context));
      },
      const_cast<Context*>(&context), nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web);
  webkit_security_manager_register_uri_scheme_as_secure(security, kPageScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kPageScheme);
}

std::string page_url(std::string_view route) {
  return fmt::format("{}://localhost{}", kPageScheme, route);
}

std::string page_pattern() {
  return fmt::format("{}://*/*", kPageScheme);
}

// The colon belongs to the prefix, so a longer scheme such as "quavely-ui-x:" does not match. A
// null address is no page.
bool is_own_page(const char* uri) {
  return uri != nullptr && g_str_has_prefix(uri, fmt::format("{}:", kPageScheme).c_str());
}

}  // namespace app_lib::shell::gtk
