#pragma once
// Shared memory for the frames the toolkit's cairo renderer sends to an X server, kept for the
// life of the display instead of made anew for every frame.

#include <gdk/gdk.h>

namespace korvinel::gtk {

// On an X11 display, keeps one shared-memory segment of cairo's large enough for a frame the
// size of the display's largest monitor; elsewhere does nothing. Called once, before the first
// window draws: cairo puts an image in the first pool with room, so a pool left by an earlier
// frame would be kept instead, sized for that frame. The segment is let go when the display
// closes.
void keepFrameMemory(GdkDisplay* display);

}  // namespace korvinel::gtk
