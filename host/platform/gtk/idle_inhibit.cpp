// Holds off the screen saver while the web view plays sound.
//
// The engine asks for this by itself only for some media (a video with sound that does not
// loop), from its sandbox only through the desktop portal, and keeps its request after the
// video pauses (WebKitGTK 2.50). The window therefore holds its own for as long as the web
// view's is-playing-audio is true. First through the toolkit: GTK 4 asks
// org.gnome.SessionManager, else org.xfce.SessionManager, else the desktop portal's Inhibit
// (whose request it closes on release), and returns 0 when none of them is on the bus. Then, on
// such a desktop, through org.freedesktop.ScreenSaver, which the toolkit never asks.

#include "idle_inhibit.h"

#include <memory>
#include <utility>

#include "event_loop.h"
#include "gobject_ptr.h"

namespace korvinel::gtk {

namespace {

// Shown by some desktops beside the program's name.
constexpr const char* kReason = "Playing media";

// freedesktop.org's idle inhibition service: Inhibit(application, reason) returns a cookie
// that UnInhibit(cookie) hands back.
constexpr const char* kScreenSaverName = "org.freedesktop.ScreenSaver";
constexpr const char* kScreenSaverPath = "/org/freedesktop/ScreenSaver";

// One inhibition through org.freedesktop.ScreenSaver. The call in flight shares it, so a
// cookie that arrives after the sound has stopped is still handed back.
struct ScreenSaverHold {
  GObjectPtr<GDBusConnection> bus;
  bool wanted = false;
  bool pending = false;
  guint32 cookie = 0;
};

void unInhibit(ScreenSaverHold& hold) {
  g_dbus_connection_call(hold.bus.get(), kScreenSaverName, kScreenSaverPath, kScreenSaverName,
                         "UnInhibit", g_variant_new("(u)", std::exchange(hold.cookie, 0)), nullptr,
                         G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, nullptr, nullptr, nullptr);
}

void onScreenSaverInhibited(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<std::shared_ptr<ScreenSaverHold>> owner(
      static_cast<std::shared_ptr<ScreenSaverHold>*>(data));
  ScreenSaverHold& hold = **owner;
  hold.pending = false;
  g_autoptr(GError) error = nullptr;
  g_autoptr(GVariant) reply =
      g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
  // A desktop without the service has nothing to hold off through it.
  if (!reply) return;
  g_variant_get(reply, "(u)", &hold.cookie);
  if (!hold.wanted) unInhibit(hold);
}

void updateScreenSaver(const std::shared_ptr<ScreenSaverHold>& hold, bool wanted) {
  hold->wanted = wanted;
  if (!hold->bus || hold->pending) return;
  if (wanted && hold->cookie == 0) {
    hold->pending = true;
    const char* name = g_get_application_name();
    g_dbus_connection_call(hold->bus.get(), kScreenSaverName, kScreenSaverPath, kScreenSaverName,
                           "Inhibit", g_variant_new("(ss)", name ? name : "", kReason),
                           G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, nullptr,
                           onScreenSaverInhibited, new std::shared_ptr<ScreenSaverHold>(hold));
  } else if (!wanted && hold->cookie != 0) {
    unInhibit(*hold);
  }
}

class IdleHold {
 public:
  explicit IdleHold(GtkWindow* window)
      : m_window(window), m_screenSaver(std::make_shared<ScreenSaverHold>()) {
    // The application's own connection: none when there is no session bus.
    if (GDBusConnection* bus = g_application_get_dbus_connection(G_APPLICATION(application())))
      m_screenSaver->bus = GObjectPtr<GDBusConnection>::retain(bus);
  }
  IdleHold(const IdleHold&) = delete;
  IdleHold& operator=(const IdleHold&) = delete;
  ~IdleHold() { set(false); }

  void set(bool wanted) {
    if (wanted == m_held) return;
    m_held = wanted;
    if (wanted) {
      m_toolkitCookie =
          gtk_application_inhibit(application(), m_window, GTK_APPLICATION_INHIBIT_IDLE, kReason);
      // Zero: neither a session manager nor the portal took it.
      if (m_toolkitCookie == 0) updateScreenSaver(m_screenSaver, true);
    } else {
      if (m_toolkitCookie != 0)
        gtk_application_uninhibit(application(), std::exchange(m_toolkitCookie, 0));
      updateScreenSaver(m_screenSaver, false);
    }
  }

 private:
  GtkWindow* m_window;  // the web view's parent, which outlives it
  std::shared_ptr<ScreenSaverHold> m_screenSaver;
  guint m_toolkitCookie = 0;
  bool m_held = false;
};

void onPlayingAudioChanged(WebKitWebView* webView, GParamSpec*, gpointer data) {
  static_cast<IdleHold*>(data)->set(webkit_web_view_is_playing_audio(webView));
}

}  // namespace

void holdIdleWhilePlaying(WebKitWebView* webView, GtkWindow* window) {
  auto* hold = new IdleHold(window);
  g_object_set_data_full(G_OBJECT(webView), "korvinel-idle-hold", hold,
                         [](gpointer data) { delete static_cast<IdleHold*>(data); });
  g_signal_connect(webView, "notify::is-playing-audio", G_CALLBACK(onPlayingAudioChanged), hold);
}

}  // namespace korvinel::gtk
