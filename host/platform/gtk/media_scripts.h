#pragma once
// What the client adds to pages where the engine falls short of what media players expect.

#include <webkit/webkit.h>

#include "../../rendering_path.h"
#include "../../result.h"

namespace korvinel::gtk {

// Adds the media page scripts (scripts/ beside this file) to the web view's user content
// manager, in every frame at its document's start: the automatic selection of default text
// tracks on every path, and video frame callbacks on the software path, where the engine's
// never fire. They reach nothing native. Fails only when a script is not embedded.
Result<void> addMediaScripts(WebKitWebView* webView, RenderingPath path);

}  // namespace korvinel::gtk
