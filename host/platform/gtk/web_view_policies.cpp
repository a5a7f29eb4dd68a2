#include "web_view_policies.h"

#include <glib/gstdio.h>

#include "gobject_ptr.h"

namespace korvinel::gtk {

namespace {

WebKitWebView* webViewOf(GtkWidget* window) {
  GtkWidget* child = gtk_window_get_child(GTK_WINDOW(window));
  return child && WEBKIT_IS_WEB_VIEW(child) ? WEBKIT_WEB_VIEW(child) : nullptr;
}

// Every navigation that comes this far goes ahead, to any address and scheme: plain HTTP at the
// top level is refused before (http_refusal.h). Requests for a new window open nothing.
// Responses keep the engine's own handling.
gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                        WebKitPolicyDecisionType type, gpointer) {
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION:
      webkit_policy_decision_use(decision);
      return TRUE;
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
      webkit_policy_decision_ignore(decision);
      return TRUE;
    default:
      return FALSE;
  }
}

// No web view is made for window.open, so the page gets null.
GtkWidget* onCreate(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

// window.close() takes the web view away; the window stays, empty, until the user closes it.
void onClose(WebKitWebView*, gpointer window) { gtk_window_set_child(GTK_WINDOW(window), nullptr); }

// The title never follows the page, so notify::title is left unconnected. Full screen needs no
// handler either: unless enter-fullscreen or leave-fullscreen is handled, WebKitGTK makes the
// toplevel window full screen and restores it.

std::string downloadFolder() {
  const char* folder = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  return folder ? folder : g_get_home_dir();
}

gboolean onDecideDestination(WebKitDownload* download, const char* suggestedName, gpointer) {
  g_autofree char* base = g_path_get_basename(suggestedName ? suggestedName : "");
  std::string name = base;
  if (name.empty() || name == "." || name == ".." || name == G_DIR_SEPARATOR_S) name = "download";
  const std::string folder = downloadFolder();
  g_mkdir_with_parents(folder.c_str(), 0755);
  webkit_download_set_allow_overwrite(download, FALSE);
  webkit_download_set_destination(download, uniqueDownloadPath(folder, name).c_str());
  return TRUE;
}

// Downloads run silently: no dialog, no progress, no report of the end.
void onDownloadStarted(WebKitNetworkSession*, WebKitDownload* download, gpointer) {
  g_signal_connect(download, "decide-destination", G_CALLBACK(onDecideDestination), nullptr);
}

gboolean goBack(GtkWidget* window, GVariant*, gpointer) {
  if (WebKitWebView* webView = webViewOf(window)) webkit_web_view_go_back(webView);
  return TRUE;
}

gboolean goForward(GtkWidget* window, GVariant*, gpointer) {
  if (WebKitWebView* webView = webViewOf(window)) webkit_web_view_go_forward(webView);
  return TRUE;
}

gboolean reload(GtkWidget* window, GVariant*, gpointer) {
  if (WebKitWebView* webView = webViewOf(window)) webkit_web_view_reload(webView);
  return TRUE;
}

gboolean swallow(GtkWidget*, GVariant*, gpointer) { return TRUE; }

void addShortcut(GtkShortcutController* controller, const char* trigger, GtkShortcutFunc action) {
  gtk_shortcut_controller_add_shortcut(
      controller, gtk_shortcut_new(gtk_shortcut_trigger_parse_string(trigger),
                                   gtk_callback_action_new(action, nullptr, nullptr)));
}

// Claims the touch sequence a gesture has just begun with. GTK 4.10 deprecated claiming one
// sequence at a time in favour of gtk_gesture_set_state, which claims all of the gesture's
// sequences: as it begins, those are the ones it began with.
#if GTK_CHECK_VERSION(4, 10, 0)
void claimBegunSequence(GtkGesture* gesture, GdkEventSequence*) {
  gtk_gesture_set_state(gesture, GTK_EVENT_SEQUENCE_CLAIMED);
}
#else
void claimBegunSequence(GtkGesture* gesture, GdkEventSequence* sequence) {
  gtk_gesture_set_sequence_state(gesture, sequence, GTK_EVENT_SEQUENCE_CLAIMED);
}
#endif

// Claiming every two-finger zoom sequence on the window, before the web view's own gesture
// sees it, leaves the page at its scale.
void onPinchBegin(GtkGesture* gesture, GdkEventSequence* sequence, gpointer) {
  claimBegunSequence(gesture, sequence);
}

// Files dropped on the window are taken here and go nowhere: no page receives them.
gboolean onFileDrop(GtkDropTarget*, const GValue*, double, double, gpointer) { return TRUE; }

}  // namespace

WebKitSettings* newWebViewSettings(const WindowDefinition& window) {
  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_developer_extras(settings, window.devtools.value_or(false));
  webkit_settings_set_enable_javascript(settings, !window.javascriptDisabled);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
  webkit_settings_set_media_playback_requires_user_gesture(settings, FALSE);
  webkit_settings_set_enable_fullscreen(settings, TRUE);
  if (window.userAgent) webkit_settings_set_user_agent(settings, window.userAgent->c_str());
  return settings;
}

void applyWebViewPolicies(WebKitWebView* webView, WebKitNetworkSession* session,
                          GtkWindow* window) {
  connectWhileAlive(webView, "decide-policy", onDecidePolicy, window);
  connectWhileAlive(webView, "create", onCreate, window);
  connectWhileAlive(webView, "close", onClose, window);
  connectWhileAlive(session, "download-started", onDownloadStarted, window);
}

void installWindowHandlers(GtkWindow* window) {
  // Capture phase: the window sees these keys before the web view and its page do, as the
  // browser keys of the engine on the other platform.
  GtkEventController* keys = gtk_shortcut_controller_new();
  gtk_event_controller_set_propagation_phase(keys, GTK_PHASE_CAPTURE);
  gtk_shortcut_controller_set_scope(GTK_SHORTCUT_CONTROLLER(keys), GTK_SHORTCUT_SCOPE_LOCAL);
  auto* shortcuts = GTK_SHORTCUT_CONTROLLER(keys);
  addShortcut(shortcuts, "<Alt>Left", goBack);
  addShortcut(shortcuts, "<Alt>Right", goForward);
  addShortcut(shortcuts, "F5", reload);
  // Developer tools are off; their keys do nothing at all.
  addShortcut(shortcuts, "F12", swallow);
  addShortcut(shortcuts, "<Control><Shift>i", swallow);
  gtk_widget_add_controller(GTK_WIDGET(window), keys);

  GtkGesture* pinch = gtk_gesture_zoom_new();
  gtk_event_controller_set_propagation_phase(GTK_EVENT_CONTROLLER(pinch), GTK_PHASE_CAPTURE);
  g_signal_connect(pinch, "begin", G_CALLBACK(onPinchBegin), nullptr);
  gtk_widget_add_controller(GTK_WIDGET(window), GTK_EVENT_CONTROLLER(pinch));

  GtkDropTarget* drop = gtk_drop_target_new(GDK_TYPE_FILE_LIST, GDK_ACTION_COPY);
  gtk_event_controller_set_propagation_phase(GTK_EVENT_CONTROLLER(drop), GTK_PHASE_CAPTURE);
  g_signal_connect(drop, "drop", G_CALLBACK(onFileDrop), nullptr);
  gtk_widget_add_controller(GTK_WIDGET(window), GTK_EVENT_CONTROLLER(drop));
}

std::string uniqueDownloadPath(const std::string& folder, const std::string& suggestedName) {
  // The extension starts at the last dot that is not the name's first character.
  const auto dot = suggestedName.rfind('.');
  const bool hasExtension = dot != std::string::npos && dot > 0;
  const std::string stem = hasExtension ? suggestedName.substr(0, dot) : suggestedName;
  const std::string extension = hasExtension ? suggestedName.substr(dot) : "";
  for (unsigned n = 0;; ++n) {
    const std::string name =
        n == 0 ? suggestedName : stem + " (" + std::to_string(n) + ")" + extension;
    g_autofree char* path = g_build_filename(folder.c_str(), name.c_str(), nullptr);
    if (!g_file_test(path, G_FILE_TEST_EXISTS)) return path;
  }
}

}  // namespace korvinel::gtk
