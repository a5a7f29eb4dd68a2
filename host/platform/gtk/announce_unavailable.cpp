// Built against a GTK older than 4.14 (announce.h): the toolkit has no announcements, so there
// is nothing to announce with.

#include "announce.h"

namespace korvinel::gtk {

Announcer toolkitAnnouncer() { return nullptr; }

}  // namespace korvinel::gtk
