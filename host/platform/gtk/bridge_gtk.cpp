#include "bridge_gtk.h"

namespace korvinel::gtk {

// The bridge is a separate piece of work; until it lands the web view carries no page scripts
// and no endpoint, and no page can reach anything native.
void installBridge(WebKitWebView*, const HostContext&) {}

}  // namespace korvinel::gtk
