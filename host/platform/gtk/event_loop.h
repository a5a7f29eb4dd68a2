#pragma once
// What the window code needs from the event loop of platform.cpp.

#include <gtk/gtk.h>

namespace korvinel::gtk {

// The application created by createEventLoop; windows join it so that closing the last one
// ends the loop.
GtkApplication* application();

}  // namespace korvinel::gtk
