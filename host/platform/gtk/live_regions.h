#pragma once
// What a page's live regions say, spoken: the engine builds their accessible objects but sends
// a screen reader nothing when their text changes, so the client's own script watches them and
// the web view announces each new text (live_announcements.h says how it is read and paced).

#include <webkit/webkit.h>

#include "../../result.h"

namespace korvinel::gtk {

// Adds the relay's script (live_region_script/ beside this file) to every frame of every page,
// in a script world of its own, with a message handler only that world can reach. Adds nothing
// where the toolkit cannot announce (GTK before 4.14), where no accessibility bus can be
// reached (nobody to hear), or where the engine speaks live regions itself. Fails only when the script is not embedded or the handler cannot be registered.
Result<void> relayLiveRegions(WebKitWebView* webView, WebKitSettings* settings);

}  // namespace korvinel::gtk
