#pragma once
// The web view's settings and event policies, and the window-level handling around it.

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <string>

#include "../../manifest.h"

namespace korvinel::gtk {

// The settings object the web view is created with.
WebKitSettings* newWebViewSettings(const WindowDefinition& window);

// Navigation, new-window, close and download policies. The window is the web view's parent;
// handlers are disconnected when it goes away.
void applyWebViewPolicies(WebKitWebView* webView, WebKitNetworkSession* session, GtkWindow* window);

// Browser keys, blocked developer keys, pinch zoom and file drops, all caught on the window
// before the web view sees them.
void installWindowHandlers(GtkWindow* window);

// The download folder's path for a suggested file name that names no existing file there:
// "name.ext", then "name (1).ext", "name (2).ext" and so on.
std::string uniqueDownloadPath(const std::string& folder, const std::string& suggestedName);

}  // namespace korvinel::gtk
