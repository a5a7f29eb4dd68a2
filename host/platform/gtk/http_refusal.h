#pragma once
// HTTPS is never given up at the top level (the core's secure_navigation.h), applied to the
// GTK web view.

#include <webkit/webkit.h>

#include <chrono>
#include <optional>
#include <string>

namespace korvinel::gtk {

// From the call on, no top-level navigation to an http: address other than `localOrigin`, a
// redirect included, sends its request. Once the engine's content rule is in place (compiled
// in `storeFolder`, or taken from there as an earlier run compiled it) the rule refuses it;
// until then, and for the whole run when the rule cannot be compiled or stored, the navigation
// policy refuses every http: navigation, of any frame, as it cannot tell the top from a
// sub-frame. To be connected before the policy that lets navigations go
// (web_view_policies.h), which would decide first.
void refuseInsecureNavigations(WebKitWebView* webView, std::string localOrigin,
                               const std::string& storeFolder);

// When a top-level load failed because it was refused as above: the https: address to name as
// the one that sent the web view on (empty when there is none: the local origin's own page).
// Nothing for any other failure.
std::optional<std::string> refusedInsecureNavigation(WebKitWebView* webView, const char* failedUri,
                                                     const GError* error);

// For the test harness only: the engine's rule is looked for this long after the web views set
// up after the call are created, as on a slow machine. The program never calls it.
void setContentRuleDelayForTesting(std::chrono::milliseconds delay);

}  // namespace korvinel::gtk
