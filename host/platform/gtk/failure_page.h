#pragma once
// The built-in page for a failed navigation to a server (the core's connection_failure.h), in place
// of the engine's own error output, which is nothing at all or one line of text on a white page.

#include <webkit/webkit.h>

#include <chrono>
#include <string>

namespace korvinel::gtk {

// Shows the page on the web view whenever a top-level navigation fails, and stops a navigation
// that has not committed within the stall limit. localOrigin is where the page is served.
void showConnectionFailures(WebKitWebView* webView, std::string localOrigin);

// For the test harness only: the stall limit of the web views set up after the call. The program
// never calls it, so what it waits for is fixed.
void setNavigationStallLimitForTesting(std::chrono::milliseconds limit);

}  // namespace korvinel::gtk
