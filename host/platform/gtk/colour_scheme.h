#pragma once
// The page's colour-scheme media query follows the desktop's light or dark preference.

namespace korvinel::gtk {

// WebKitGTK already follows GtkSettings: a theme whose name ends in "-dark" (set through
// XSETTINGS by most desktops) or "gtk-application-prefer-dark-theme". Desktops that announce
// the preference only through the settings portal ("org.freedesktop.appearance",
// "color-scheme") are followed here by mirroring it into "gtk-application-prefer-dark-theme",
// at start and whenever it changes. Without a session bus or portal nothing is changed.
void followDesktopColourScheme();

}  // namespace korvinel::gtk
