#pragma once
// Brings the web view back when its web process ends on its own (web_process_recovery.h).

#include <webkit/webkit.h>

#include <string>

namespace korvinel::gtk {

// `startUrl` is the connection page, loaded as on a fresh start when the page that was shown
// dies again right away. The watch lives as long as the web view.
void recoverFromWebProcessEnd(WebKitWebView* webView, std::string startUrl);

}  // namespace korvinel::gtk
