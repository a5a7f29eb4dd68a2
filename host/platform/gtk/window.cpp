// GTK 4 backend of createWindowAndWebView (host/web_view.h).
// Implements: the main window from its WindowDefinition, a WebKitWebView with a persistent
// network session under the XDG data and cache folders, the page scheme served by the page
// store, the settings and policies of web_view_policies.cpp, the refusal of plain HTTP, the
// connection failure page and the first navigation. Not here: the page scripts and the bridge
// endpoint (installBridge in bridge_install.cpp), the media page scripts (media_scripts.cpp),
// the live-region relay (live_regions.cpp).

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <cmath>
#include <memory>
#include <string>
#include <utility>

#include "../../origin.h"
#include "../../web_view.h"
#include "bridge_install.h"
#include "colour_scheme.h"
#include "event_loop.h"
#include "failure_page.h"
#include "gobject_ptr.h"
#include "http_refusal.h"
#include "idle_inhibit.h"
#include "live_regions.h"
#include "media_scripts.h"
#include "page_scheme.h"
#include "process_recovery.h"
#include "rendering.h"
#include "web_view_policies.h"

namespace korvinel {

namespace {

// Folders of the persistent profile. Empty when the user's folders cannot be resolved; the
// engine then keeps the profile in its own default place.
struct ProfileFolders {
  std::string data;
  std::string cache;
};

// Named after the manifest's identifier, as the Windows profile folder is.
ProfileFolders profileFolders(const AppManifest& manifest, const WindowDefinition& window) {
  if (window.dataDirectory) return {*window.dataDirectory, *window.dataDirectory + "/cache"};
  const char* data = g_get_user_data_dir();
  const char* cache = g_get_user_cache_dir();
  if (!data || !*data || !cache || !*cache) return {};
  g_autofree char* dataPath = g_build_filename(data, manifest.identifier.c_str(), nullptr);
  g_autofree char* cachePath = g_build_filename(cache, manifest.identifier.c_str(), nullptr);
  return {dataPath, cachePath};
}

// Where the engine keeps the compiled content rule (http_refusal.h): in the profile's cache.
// Empty without one; the navigation policy then refuses plain HTTP for the whole run, so that no
// folder is made, and left behind, for each run.
std::string contentRuleFolder(const AppManifest& manifest, const WindowDefinition& window) {
  const ProfileFolders folders = profileFolders(manifest, window);
  if (folders.cache.empty()) return {};
  g_autofree char* path = g_build_filename(folders.cache.c_str(), "content-rules", nullptr);
  return path;
}

int logicalSize(double value) { return static_cast<int>(std::lround(value)); }

// GTK 4 takes window icons only by theme name; the decoded icon goes straight to the toplevel
// surface once the window has one, after the toolkit has set its own icon list.
void setSurfaceIcon(GtkWidget* widget, gpointer data) {
  auto* texture = static_cast<GdkTexture*>(data);
  GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(widget));
  if (!surface || !GDK_IS_TOPLEVEL(surface)) return;
  GList icons{texture, nullptr, nullptr};
  gdk_toplevel_set_icon_list(GDK_TOPLEVEL(surface), &icons);
}

void applyIcon(GtkWindow* window, const std::string& identifier,
               const std::optional<WindowIcon>& icon) {
  gtk_window_set_icon_name(window, identifier.c_str());
  if (!icon || icon->rgba.empty()) return;
  g_autoptr(GBytes) pixels = g_bytes_new(icon->rgba.data(), icon->rgba.size());
  GdkTexture* texture =
      gdk_memory_texture_new(static_cast<int>(icon->width), static_cast<int>(icon->height),
                             GDK_MEMORY_R8G8B8A8, pixels, std::size_t{icon->width} * 4);
  g_object_set_data_full(G_OBJECT(window), "korvinel-icon", texture, g_object_unref);
  g_signal_connect_after(window, "realize", G_CALLBACK(setSurfaceIcon), texture);
}

GtkWindow* createMainWindow(const AppManifest& manifest, const WindowDefinition& definition) {
  GtkWindow* window = GTK_WINDOW(gtk_window_new());
  gtk_window_set_application(window, gtk::application());
  gtk_window_set_title(window, definition.title.c_str());
  gtk_window_set_default_size(window, logicalSize(definition.width),
                              logicalSize(definition.height));
  gtk_widget_set_size_request(GTK_WIDGET(window),
                              definition.minWidth ? logicalSize(*definition.minWidth) : -1,
                              definition.minHeight ? logicalSize(*definition.minHeight) : -1);
  gtk_window_set_resizable(window, definition.resizable);
  gtk_window_set_decorated(window, definition.decorations);
  applyIcon(window, manifest.identifier, manifest.defaultWindowIcon);
  if (definition.maximized) gtk_window_maximize(window);
  if (definition.fullscreen) gtk_window_fullscreen(window);
  return window;
}

// The name the desktop shows for the program's media controls (the engine's media player takes
// it as its Identity) and screen saver requests. The program name stays, as the window's class
// that the desktop entry's StartupWMClass names is made from it.
void nameApplication(const AppManifest& manifest) {
  static bool named = false;
  if (std::exchange(named, true)) return;
  g_set_application_name(manifest.productName.c_str());
}

WebKitNetworkSession* newNetworkSession(const AppManifest& manifest,
                                        const WindowDefinition& definition) {
  if (definition.incognito) return webkit_network_session_new_ephemeral();
  const ProfileFolders folders = profileFolders(manifest, definition);
  WebKitNetworkSession* session =
      folders.data.empty()
          ? webkit_network_session_new(nullptr, nullptr)
          : webkit_network_session_new(folders.data.c_str(), folders.cache.c_str());
  webkit_network_session_set_itp_enabled(session, TRUE);  // tracking prevention on
  // No proxy is configured, so the session keeps the system's proxy settings.
  return session;
}

}  // namespace

Result<void> createWindowAndWebView(const HostContext& host, const WindowDefinition& definition) {
  GtkWindow* window = createMainWindow(host.manifest, definition);
  if (!window) return Error{"failed to create window"};
  if (!host.runtimePresent) {
    gtk_window_present(window);
    return Error{std::string(kRuntimeMissingText)};
  }

  nameApplication(host.manifest);
  const RenderingPath rendering = gtk::displayRenderingPath();
  gtk::applyProcessRenderingPath(rendering);
  const std::string origin = localOrigin(UrlForm::PrivateScheme);
  auto context = gtk::GObjectPtr<WebKitWebContext>::adopt(webkit_web_context_new());
  gtk::registerPageScheme(context.get(),
                          std::make_shared<const PageStore>(*host.manifest.assets, origin));
  auto session =
      gtk::GObjectPtr<WebKitNetworkSession>::adopt(newNetworkSession(host.manifest, definition));
  auto settings = gtk::GObjectPtr<WebKitSettings>::adopt(gtk::newWebViewSettings(definition));
  gtk::applyRenderingPath(settings.get(), rendering);
  // Media may play without a gesture, sound included.
  auto policies = gtk::GObjectPtr<WebKitWebsitePolicies>::adopt(
      webkit_website_policies_new_with_policies("autoplay", WEBKIT_AUTOPLAY_ALLOW, nullptr));

  // The web view keeps its context, session and settings alive for as long as it lives.
  auto* webView = WEBKIT_WEB_VIEW(g_object_new(
      WEBKIT_TYPE_WEB_VIEW, "web-context", context.get(), "network-session", session.get(),
      "settings", settings.get(), "website-policies", policies.get(), nullptr));
  if (!webView) return Error{"failed to create webview: WebKitWebView could not be created"};

  gtk::followDesktopColourScheme();
  // Before the navigation policy, which ends the decision: the failure page notes reloads there,
  // and plain HTTP is refused there from the start.
  gtk::showConnectionFailures(webView, origin);
  gtk::refuseInsecureNavigations(webView, origin, contentRuleFolder(host.manifest, definition));
  gtk::applyWebViewPolicies(webView, session.get(), window);
  if (auto installed = gtk::installBridge(webView, host); !installed) {
    return Error{"failed to create webview: " + installed.error()};
  }
  if (auto added = gtk::addMediaScripts(webView, rendering); !added) {
    return Error{"failed to create webview: " + added.error()};
  }
  if (auto relayed = gtk::relayLiveRegions(webView, settings.get()); !relayed) {
    return Error{"failed to create webview: " + relayed.error()};
  }
  gtk_window_set_child(window, GTK_WIDGET(webView));
  gtk::installWindowHandlers(window);
  const std::string startUrl = resolveStartUrl(definition.url, origin);
  gtk::recoverFromWebProcessEnd(webView, startUrl, host.fatal);
  gtk::holdIdleWhilePlaying(webView, window);
  // Shown only once it holds the web view, in the same pass of the loop: a WebKitWebView put
  // into a window that is already mapped stays black under X11. Shown before the first load,
  // which sets up the engine's EGL in this process before it starts the engine's processes.
  if (definition.visible) gtk_window_present(window);
  // The load starts the engine's web and network processes; they start up while the toolkit
  // draws the window instead of after it.
  webkit_web_view_load_uri(webView, startUrl.c_str());
  gtk::keepWindowFrameMemory(rendering);
  if (definition.focus) gtk_widget_grab_focus(GTK_WIDGET(webView));
  return {};
}

}  // namespace korvinel
