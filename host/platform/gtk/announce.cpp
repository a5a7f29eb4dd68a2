// Announcements with GTK 4.14 and later (announce.h): polite as medium priority, assertive as
// high, which the toolkit hands to the screen reader as an announcement event of that
// politeness.

#include "announce.h"

namespace korvinel::gtk {

namespace {

constexpr unsigned kFirstMinor = 14;  // gtk_accessible_announce is GDK_AVAILABLE_IN_4_14

void announceWithToolkit(GtkWidget* widget, const Announcement& announcement) {
  gtk_accessible_announce(GTK_ACCESSIBLE(widget), announcement.text.c_str(),
                          announcement.priority == AnnouncementPriority::Assertive
                              ? GTK_ACCESSIBLE_ANNOUNCEMENT_PRIORITY_HIGH
                              : GTK_ACCESSIBLE_ANNOUNCEMENT_PRIORITY_MEDIUM);
}

}  // namespace

Announcer toolkitAnnouncer() {
  // The library the program runs with may be older than the headers it was built with.
  const bool can = gtk_get_major_version() > 4 ||
                   (gtk_get_major_version() == 4 && gtk_get_minor_version() >= kFirstMinor);
  return can ? announceWithToolkit : nullptr;
}

}  // namespace korvinel::gtk
