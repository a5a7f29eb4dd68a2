#pragma once
// HTTPS is never given up at the top level (the core's secure_navigation.h), applied to the
// GTK web view.

#include <webkit/webkit.h>

#include <string>

namespace korvinel::gtk {

// From the moment the rule is compiled (a fraction of a second after the call, well before a
// user can have typed an address), every top-level navigation to an http: address, a redirect
// included, fails before its request is sent, with isInsecureNavigationRefusal's error; the
// failure page (failure_page.h) names it. Sub-frames are left to the engine, which blocks
// plain HTTP in a secure page by itself. The compiled rule is kept in `storeFolder`.
void refuseInsecureNavigations(WebKitWebView* webView, const std::string& storeFolder);

// Whether a load failed because the rule refused it.
bool isInsecureNavigationRefusal(const GError* error);

}  // namespace korvinel::gtk
