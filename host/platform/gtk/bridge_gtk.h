#pragma once
// Where the page scripts and the bridge endpoint join the web view.

#include <webkit/webkit.h>

#include "../../web_view.h"

namespace korvinel::gtk {

// Called once per web view, after the page scheme is registered and before the first
// navigation, so every document, the first one included, gets the page scripts. The bridge
// work fills this in: its scripts go into the web view's user content manager and its endpoint
// is registered on the web view's context.
void installBridge(WebKitWebView* webView, const HostContext& host);

}  // namespace korvinel::gtk
