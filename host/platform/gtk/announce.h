#pragma once
// Announcements posted for a widget, which a screen reader speaks as they come: the toolkit's
// gtk_accessible_announce, GTK 4.14 and later. The build picks announce.cpp where the headers
// have it and announce_unavailable.cpp where they do not.

#include <gtk/gtk.h>

#include "../../live_announcements.h"

namespace korvinel::gtk {

using Announcer = void (*)(GtkWidget* widget, const Announcement& announcement);

// How to announce with the GTK the program runs with; nothing when it cannot.
Announcer toolkitAnnouncer();

}  // namespace korvinel::gtk
