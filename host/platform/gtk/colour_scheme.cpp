/*
 * Mirrors the desktop portal's colour preference into the toolkit's dark-theme setting. It
 * subscribes to the portal's change signal and asks once for the current value; both answers
 * arrive asynchronously from the event loop and end in the same function, which unwraps the value
 * and sets the property. Without a bus connection or a portal reply the setting is left alone.
 */
#include "colour_scheme.h"

#include <gtk/gtk.h>

#include "event_loop.h"

namespace korvinel::gtk {

namespace {

constexpr const char* kPortalName = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kSettingsInterface = "org.freedesktop.portal.Settings";
constexpr const char* kNamespace = "org.freedesktop.appearance";
constexpr const char* kKey = "color-scheme";

// The portal's values: 0 no preference, 1 prefer dark, 2 prefer light. Takes the value over;
// Read wraps it in one more variant than SettingChanged does, so both are unwrapped here.
void applyColourScheme(GVariant* value) {
  g_autoptr(GVariant) owned = value;
  // A Read reply holding uint32 1 arrives here still inside one variant and takes one pass; the
  // signal's value is already the bare uint32 and takes none. The inner value has its own
  // reference, so releasing the outer one first is harmless.
  while (g_variant_is_of_type(owned, G_VARIANT_TYPE_VARIANT)) {
    GVariant* inner = g_variant_get_variant(owned);
    g_variant_unref(owned);
    owned = inner;
  }
  if (!g_variant_is_of_type(owned, G_VARIANT_TYPE_UINT32)) return;
  // Only 1 turns the dark theme on; 0 and 2 both turn it off.
  const gboolean dark = g_variant_get_uint32(owned) == 1;
  g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", dark, nullptr);
}

void onSettingChanged(GDBusConnection*, const char*, const char*, const char*, const char*,
                      GVariant* parameters, gpointer) {
  const char* space = nullptr;
  const char* key = nullptr;
  GVariant* value = nullptr;
  // The two strings are borrowed from the parameters and must not be freed, while the value is a
  // new reference. Each branch below therefore has to dispose of it: applyColourScheme takes it
  // over, and other settings' values are released.
  g_variant_get(parameters, "(&s&sv)", &space, &key, &value);
  if (g_str_equal(space, kNamespace) && g_str_equal(key, kKey))
    applyColourScheme(value);
  else
    g_variant_unref(value);
}

void onRead(GObject* source, GAsyncResult* result, gpointer) {
  g_autoptr(GVariant) reply =
      g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
  if (!reply) return;  // no portal: the toolkit's own settings stand
  GVariant* value = nullptr;
  g_variant_get(reply, "(v)", &value);
  applyColourScheme(value);
}

}  // namespace

void followDesktopColourScheme() {
  GDBusConnection* bus = g_application_get_dbus_connection(G_APPLICATION(application()));
  if (!bus) return;
  // Subscribed before the read is sent, so a change made in between is not missed.
  g_dbus_connection_signal_subscribe(bus, kPortalName, kSettingsInterface, "SettingChanged",
                                     kPortalPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
                                     onSettingChanged, nullptr, nullptr);
  g_dbus_connection_call(bus, kPortalName, kPortalPath, kSettingsInterface, "Read",
                         g_variant_new("(ss)", kNamespace, kKey), G_VARIANT_TYPE("(v)"),
                         G_DBUS_CALL_FLAGS_NONE, -1, nullptr, onRead, nullptr);
}

}  // namespace korvinel::gtk
