#pragma once
// The rendering path of this run's web views: from the kernel's device list before the display
// is opened where no GPU shows, else from the GL renderer of the default display.

#include <webkit/webkit.h>

#include "../../rendering_path.h"

namespace korvinel::gtk {

// Before the toolkit opens the display: where the machine shows no GPU, settles the software
// path from that alone and applies it to the process (applyProcessRenderingPath), so that the
// toolkit starts without GL. Otherwise leaves the path to displayRenderingPath.
void settleRenderingPathWithoutGpu();

// The path settled before the display was opened, or else asked of the display's GL once, the
// first time; later calls return the same answer.
RenderingPath displayRenderingPath();

// The engine's own setting for the path: its defaults where a GPU draws, no accelerated
// compositing where GL is software or missing.
void applyRenderingPath(WebKitSettings* settings, RenderingPath path);

// What the process sets for itself and its web processes on the path: the environment of
// startupEnvironmentFor and the allocator's thresholds; called once, before the first window
// is realised and the first web process starts.
void applyProcessRenderingPath(RenderingPath path);

// On the software path, the X server's frame memory kept (frame_pool_x11.h). Called before the
// first window draws, and after the first load has started the engine's processes: making the
// segment takes a round trip and a screen-sized image, some 25 ms that would otherwise hold
// them back.
void keepWindowFrameMemory(RenderingPath path);

}  // namespace korvinel::gtk
