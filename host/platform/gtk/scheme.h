#pragma once
// What the page scheme and the bridge endpoint share: registering a private scheme on the
// engine, and handing it one of our responses.

#include <webkit/webkit.h>

#include <string_view>

#include "../../response.h"

namespace korvinel::gtk {

// Registers the scheme on the context, answered by handler with data (freed by destroy with
// the context). Secure, so that its pages keep local storage and secure-context features and
// pages served over https may call it without mixed-content blocking; CORS-enabled, so that
// the answers' Access-Control headers decide who may read them.
void registerPrivateScheme(WebKitWebContext* context, std::string_view scheme,
                           WebKitURISchemeRequestCallback handler, gpointer data,
                           GDestroyNotify destroy);

// Finishes the request with the response: status, headers in their order, the content type
// and the body, which the engine reads straight from the response it takes over.
void finishWithResponse(WebKitURISchemeRequest* request, Response response);

}  // namespace korvinel::gtk
