#pragma once
// Brings the web view back when its web process ends on its own (web_process_recovery.h).

#include <webkit/webkit.h>

#include <string>

#include "../../web_view.h"

namespace korvinel::gtk {

// `startUrl` is the connection page, loaded as on a fresh start when the page that was shown
// dies again right away; when that dies right away too, the program ends through fatal. The
// watch lives as long as the web view.
void recoverFromWebProcessEnd(WebKitWebView* webView, std::string startUrl, FatalReport fatal);

}  // namespace korvinel::gtk
