/*
 * Puts a private URI scheme on a web context and answers its requests from memory: the response
 * moves to the heap, a byte stream over its body owns it, and status and headers are copied from
 * it into the engine's answer.
 */
#include "scheme.h"

#include <gio/gio.h>
#include <libsoup/soup.h>

#include <string>
#include <utility>

#include "gobject_ptr.h"

namespace korvinel::gtk {

void registerPrivateScheme(WebKitWebContext* context, std::string_view scheme,
                           WebKitURISchemeRequestCallback handler, gpointer data,
                           GDestroyNotify destroy) {
  // The view need not end in a null character, which the C calls below rely on.
  const std::string name(scheme);
  webkit_web_context_register_uri_scheme(context, name.c_str(), handler, data, destroy);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, name.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, name.c_str());
}

void finishWithResponse(WebKitURISchemeRequest* request, Response response) {
  // The body stays where it is: the stream's bytes own the response until the engine is done.
  auto* owned = new Response(std::move(response));
  const auto size = static_cast<gint64>(owned->body.size());
  // The free function deletes the whole response, not just its body. This function's own reference
  // to the bytes lasts until it returns, so status and headers can still be read through the
  // pointer below.
  g_autoptr(GBytes) body = g_bytes_new_with_free_func(
      owned->body.data(), owned->body.size(), [](gpointer p) { delete static_cast<Response*>(p); },
      owned);
  auto stream = GObjectPtr<GInputStream>::adopt(g_memory_input_stream_new_from_bytes(body));
  auto answer = GObjectPtr<WebKitURISchemeResponse>::adopt(
      webkit_uri_scheme_response_new(stream.get(), size));
  webkit_uri_scheme_response_set_status(answer.get(), static_cast<guint>(owned->status), nullptr);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const HeaderLine& line : owned->headers) {
    // The name matches in any case; an empty value sets no content type but is still appended as a
    // header.
    if (g_ascii_strcasecmp(line.name.c_str(), "Content-Type") == 0 && !line.value.empty()) {
      webkit_uri_scheme_response_set_content_type(answer.get(), line.value.c_str());
    }
    // Appending keeps repeated names: two Set-Cookie lines stay two headers, where replacing would
    // leave the last.
    soup_message_headers_append(headers, line.name.c_str(), line.value.c_str());
  }
  webkit_uri_scheme_response_set_http_headers(answer.get(), headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, answer.get());
}

}  // namespace korvinel::gtk
