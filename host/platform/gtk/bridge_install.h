#pragma once
// Where the page scripts and the bridge endpoint join the web view.

#include <webkit/webkit.h>

#include "../../result.h"
#include "../../web_view.h"

namespace korvinel::gtk {

// Called once per web view, after the page scheme is registered and before the first
// navigation, so every document, the first one included, gets the page scripts: they go into
// the web view's user content manager, top-level frame only, at document start. The endpoint
// (bridge::kEndpointScheme + "://localhost/<command>") is registered on the web view's own
// context. Fails only when the scripts cannot be assembled.
Result<void> installBridge(WebKitWebView* webView, const HostContext& host);

}  // namespace korvinel::gtk
