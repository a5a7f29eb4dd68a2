#pragma once
// The rendering path of this run's web views, from the GL renderer of the default display.

#include <webkit/webkit.h>

#include "../../rendering_path.h"

namespace korvinel::gtk {

// Before the toolkit starts: looks up the path an earlier start found on this setup. When it is
// the software path, the toolkit is started without GL, which it would otherwise load and set up
// for the display at once although its cairo renderer never draws with it.
void prepareToolkitStart();

// After the toolkit has started: its variable goes back to the user's value, so the engine's
// processes inherit the environment unchanged.
void toolkitStarted();

// The remembered path, or else asked of the display once, the first time, and remembered for
// the next start; later calls return the same answer.
RenderingPath displayRenderingPath();

// The engine's own setting for the path: its defaults where a GPU draws, no accelerated
// compositing where GL is software or missing.
void applyRenderingPath(WebKitSettings* settings, RenderingPath path);

// What the process sets for itself and its web processes on the path: the environment of
// startupEnvironmentFor, the allocator's thresholds and, on the software path, the X server's
// frame memory kept (frame_pool_x11.h); called once, before the first window is realised and
// the first web process starts.
void applyProcessRenderingPath(RenderingPath path);

}  // namespace korvinel::gtk
