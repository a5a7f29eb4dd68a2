#pragma once
// Keeps the screen on while the web view plays sound.

#include <gtk/gtk.h>
#include <webkit/webkit.h>

namespace korvinel::gtk {

// While the web view plays sound, the screen saver and idle blanking are held off for the
// window; released as soon as the sound stops (pause, end, the page leaving, the web process
// ending) and when the web view goes. The hold lives as long as the web view.
void holdIdleWhilePlaying(WebKitWebView* webView, GtkWindow* window);

}  // namespace korvinel::gtk
