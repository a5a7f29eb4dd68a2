// GTK backend of the native command bridge.
// Implements: the page scripts as WebKitUserScripts, and the endpoint's URI scheme answered by
// the portable bridge::Endpoint on the main thread.
// Not here: what the endpoint answers (host/bridge/), which is the same on every platform.

#include "bridge_install.h"

#include <gio/gio.h>
#include <libsoup/soup.h>

#include <cstdint>
#include <string>
#include <vector>

#include "../../bridge/bridge.h"
#include "../../bridge/endpoint.h"
#include "../../bridge/page_scripts.h"
#include "gobject_ptr.h"
#include "scheme.h"

namespace korvinel::gtk {

namespace {

// WebKit hands the body over as an in-memory stream, so reading it here on the main thread
// does not block.
std::vector<std::uint8_t> readBody(WebKitURISchemeRequest* request) {
  // A request without a body has no stream and gives an empty vector. The getter hands over a
  // reference, so the pointer adopts it and releases it on return.
  auto stream = GObjectPtr<GInputStream>::adopt(webkit_uri_scheme_request_get_http_body(request));
  if (!stream) return {};
  return bridge::readRequestBody([&stream](std::span<std::uint8_t> buffer) -> std::size_t {
    // GIO returns -1 on an error, which must not be cast to an unsigned size: it would become a
    // huge count. An error is therefore reported as 0, just like the end of the stream.
    const gssize read =
        g_input_stream_read(stream.get(), buffer.data(), buffer.size(), nullptr, nullptr);
    return read > 0 ? static_cast<std::size_t>(read) : 0;
  });
}

std::vector<HeaderLine> requestHeaders(WebKitURISchemeRequest* request) {
  std::vector<HeaderLine> headers;
  SoupMessageHeaders* soup = webkit_uri_scheme_request_get_http_headers(request);
  if (!soup) return headers;
  // The C callback cannot capture, so the vector travels through the user data pointer. A header
  // sent several times arrives as one entry for each value.
  soup_message_headers_foreach(
      soup,
      [](const char* name, const char* value, gpointer data) {
        static_cast<std::vector<HeaderLine>*>(data)->push_back({name, value});
      },
      &headers);
  return headers;
}

// Runs for each request to the endpoint's scheme; data is the endpoint that registerEndpoint
// allocated. Method, page address and web view may all be missing and are replaced here by "GET",
// an empty string and the Gone state, so the endpoint is never given a null for them.
void onEndpointRequest(WebKitURISchemeRequest* request, gpointer data) {
  const auto* endpoint = static_cast<const bridge::Endpoint*>(data);
  WebKitWebView* webView = webkit_uri_scheme_request_get_web_view(request);
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  const char* pageUrl = webView ? webkit_web_view_get_uri(webView) : nullptr;
  // Headers and body are kept in locals so that they outlive the call to handle below.
  const std::vector<HeaderLine> headers = requestHeaders(request);
  const std::vector<std::uint8_t> body = readBody(request);
  finishWithResponse(
      request, endpoint->handle({method ? method : "GET",
                                 webkit_uri_scheme_request_get_uri(request), headers, body,
                                 webView ? bridge::WebViewState::Alive : bridge::WebViewState::Gone,
                                 pageUrl ? pageUrl : ""}));
}

void registerEndpoint(WebKitWebContext* context, const HostContext& host) {
  // The raw pointer serves as the handler's user data, and the deleter passed with it is what
  // frees it. It must stay valid as long as requests can arrive, so nothing else here may delete
  // it.
  auto* endpoint = new bridge::Endpoint(host.commands, host.manifest.permissions, host.bridgeKey,
                                        UrlForm::PrivateScheme);
  registerPrivateScheme(context, bridge::kEndpointScheme, onEndpointRequest, endpoint,
                        [](gpointer p) { delete static_cast<bridge::Endpoint*>(p); });
}

}  // namespace

Result<void> installBridge(WebKitWebView* webView, const HostContext& host) {
  // Assembled before the web view or its context is touched, so a failure leaves both as they
  // were.
  auto scripts = bridge::pageScripts(host.commands, {host.bridgeKey, UrlForm::PrivateScheme});
  if (!scripts) return scripts.failure();

  WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(webView);
  for (const std::string& source : scripts.value()) {
    // The two null lists set no address filter, so the scripts run in top-level documents of any
    // origin. The content manager keeps its own reference, and the local one is dropped at the end
    // of each pass.
    g_autoptr(WebKitUserScript) script =
        webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
  }
  registerEndpoint(webkit_web_view_get_context(webView), host);
  return {};
}

}  // namespace korvinel::gtk
