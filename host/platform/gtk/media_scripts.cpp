// Media page scripts of the GTK backend: what the engine leaves undone for media players.
// Implements: the default text track selection on every path; video frame callbacks on the
// software path (the engine's own fire only where it composites). Each frame of a page, of any
// origin, runs its own copy: a player in a frame is no different.
// Not here: the shell's page scripts (bridge_install.cpp), which every platform adds.

#include "media_scripts.h"

#include <string>
#include <string_view>
#include <vector>

#include "../../asset_table.h"

namespace korvinel::gtk {

// Generated from host/platform/gtk/scripts/ when the program is built.
const AssetTable& mediaScriptAssets();

namespace {

std::vector<std::string_view> scriptsFor(RenderingPath path) {
  std::vector<std::string_view> names{"text_tracks.js"};
  if (path == RenderingPath::Software) names.push_back("video_frame_callbacks.js");
  return names;
}

}  // namespace

Result<void> addMediaScripts(WebKitWebView* webView, RenderingPath path) {
  WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(webView);
  for (std::string_view name : scriptsFor(path)) {
    const auto bytes = mediaScriptAssets().get("/" + std::string(name));
    if (!bytes) return Error{"media page script " + std::string(name) + " is not embedded"};
    const std::string source(bytes->begin(), bytes->end());
    g_autoptr(WebKitUserScript) script =
        webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
  }
  return {};
}

}  // namespace korvinel::gtk
