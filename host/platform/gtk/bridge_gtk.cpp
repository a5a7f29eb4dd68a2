// GTK backend of the native command bridge.
// Implements: the page scripts as WebKitUserScripts, and the endpoint's URI scheme answered by
// the portable bridge::Endpoint on the main thread.
// Not here: what the endpoint answers (host/bridge/), which is the same on every platform.

#include "bridge_gtk.h"

#include <gio/gio.h>
#include <libsoup/soup.h>

#include <cstdint>
#include <string>
#include <vector>

#include "../../bridge/bridge.h"
#include "gobject_ptr.h"

namespace korvinel::gtk {

namespace {

// The body, up to one byte past the endpoint's limit so that it can tell "too large" without
// holding more than that. WebKit hands the body over as an in-memory stream, so reading it here
// on the main thread does not block.
std::vector<std::uint8_t> readBody(WebKitURISchemeRequest* request) {
  std::vector<std::uint8_t> body;
  auto stream = GObjectPtr<GInputStream>::adopt(webkit_uri_scheme_request_get_http_body(request));
  if (!stream) return body;
  constexpr std::size_t kChunk = 64 * 1024;
  while (body.size() <= bridge::kMaxBodyBytes) {
    const std::size_t start = body.size();
    body.resize(start + kChunk);
    gsize read = 0;
    const gboolean ok =
        g_input_stream_read_all(stream.get(), body.data() + start, kChunk, &read, nullptr, nullptr);
    body.resize(start + read);
    if (!ok || read < kChunk) break;
  }
  if (body.size() > bridge::kMaxBodyBytes + 1) body.resize(bridge::kMaxBodyBytes + 1);
  return body;
}

std::vector<HeaderLine> requestHeaders(WebKitURISchemeRequest* request) {
  std::vector<HeaderLine> headers;
  SoupMessageHeaders* soup = webkit_uri_scheme_request_get_http_headers(request);
  if (!soup) return headers;
  soup_message_headers_foreach(
      soup,
      [](const char* name, const char* value, gpointer data) {
        static_cast<std::vector<HeaderLine>*>(data)->push_back({name, value});
      },
      &headers);
  return headers;
}

void finish(WebKitURISchemeRequest* request, Response response) {
  auto* owned = new Response(std::move(response));
  const auto size = static_cast<gint64>(owned->body.size());
  g_autoptr(GBytes) body = g_bytes_new_with_free_func(
      owned->body.data(), owned->body.size(), [](gpointer p) { delete static_cast<Response*>(p); },
      owned);
  auto stream = GObjectPtr<GInputStream>::adopt(g_memory_input_stream_new_from_bytes(body));
  auto answer = GObjectPtr<WebKitURISchemeResponse>::adopt(
      webkit_uri_scheme_response_new(stream.get(), size));
  webkit_uri_scheme_response_set_status(answer.get(), static_cast<guint>(owned->status), nullptr);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const HeaderLine& line : owned->headers) {
    if (g_ascii_strcasecmp(line.name.c_str(), "Content-Type") == 0) {
      webkit_uri_scheme_response_set_content_type(answer.get(), line.value.c_str());
    }
    soup_message_headers_append(headers, line.name.c_str(), line.value.c_str());
  }
  webkit_uri_scheme_response_set_http_headers(answer.get(), headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, answer.get());
}

void onEndpointRequest(WebKitURISchemeRequest* request, gpointer data) {
  const auto* endpoint = static_cast<const bridge::Endpoint*>(data);
  WebKitWebView* webView = webkit_uri_scheme_request_get_web_view(request);
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  const char* pageUrl = webView ? webkit_web_view_get_uri(webView) : nullptr;
  const std::vector<HeaderLine> headers = requestHeaders(request);
  const std::vector<std::uint8_t> body = readBody(request);
  finish(request, endpoint->handle(
                      {method ? method : "GET", webkit_uri_scheme_request_get_uri(request), headers,
                       body, webView ? bridge::WebViewState::Alive : bridge::WebViewState::Gone,
                       pageUrl ? pageUrl : ""}));
}

void registerEndpoint(WebKitWebContext* context, const HostContext& host) {
  const std::string scheme(bridge::kEndpointScheme);
  auto* endpoint =
      new bridge::Endpoint(*host.commands, host.manifest.permissions, host.bridgeKey,
                           localOrigin(UrlForm::PrivateScheme),
                           {std::string(kPageScheme), std::string(bridge::kEndpointScheme)});
  webkit_web_context_register_uri_scheme(
      context, scheme.c_str(), onEndpointRequest, endpoint,
      [](gpointer p) { delete static_cast<bridge::Endpoint*>(p); });
  // Secure, so that a page served over https may call it without mixed-content blocking; CORS
  // enabled, so that the endpoint's Access-Control headers decide, and every page may post.
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

}  // namespace

Result<void> installBridge(WebKitWebView* webView, const HostContext& host) {
  if (!host.commands) return Error{"the bridge's commands are not registered"};
  auto scripts =
      bridge::pageScripts(*host.commands, {host.bridgeKey, bridge::UrlForm::PrivateScheme});
  if (!scripts) return Error{scripts.error()};

  WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(webView);
  for (const std::string& source : scripts.value()) {
    g_autoptr(WebKitUserScript) script =
        webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
  }
  registerEndpoint(webkit_web_view_get_context(webView), host);
  return {};
}

}  // namespace korvinel::gtk
