#include "frame_pool_x11.h"

#include <cairo-xlib.h>
#include <gdk/x11/gdkx.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <memory>

namespace korvinel::gtk {

// GTK's cairo renderer draws each frame of a window into a new image and paints it onto the
// window; cairo-xlib copies that image into a System V shared-memory segment and sends
// XShmPutImage. cairo keeps its segments in pools and destroys a pool as soon as nothing in it
// is in use (cairo-xlib-surface-shm.c, _cairo_xlib_shm_pool_cleanup), so each frame got a new
// segment: created, attached with a round trip to the server, zero-filled by the kernel page by
// page as the frame was copied in, then detached. For video that is every frame of the window.
// An image that stays allocated in a pool keeps it alive, and every later frame that fits reuses
// its pages, already mapped on both sides. Only those pages are resident; the rest of the
// segment is address space.
//
// The pool comes from cairo's public API: an image similar to an X surface is made in shared
// memory. A frame is allocated first so that cairo sizes the pool for it, the small image that
// keeps the pool goes in beside it, and the frame is given back.

namespace {

struct SurfaceRelease {
  void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
};
using SurfacePtr = std::unique_ptr<cairo_surface_t, SurfaceRelease>;

struct KeptPool {
  SurfacePtr root;  // cairo's device for the display lives as long as a surface on it
  SurfacePtr keeper;
};

std::unique_ptr<KeptPool>& keptPool() {
  static std::unique_ptr<KeptPool> pool;
  return pool;
}

// The connection to the X server that the toolkit draws through: cairo keeps its shared memory
// per connection, so only that one serves. GTK 4.17.3 deprecated its X11 backend as a whole,
// this call with it, and offers nothing in its place; the backend still draws this way.
#if GTK_CHECK_VERSION(4, 17, 3)
Display* toolkitConnection(GdkDisplay* display) {
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  return gdk_x11_display_get_xdisplay(display);
  G_GNUC_END_IGNORE_DEPRECATIONS
}
#else
Display* toolkitConnection(GdkDisplay* display) { return gdk_x11_display_get_xdisplay(display); }
#endif

// The largest frame a window on one monitor can draw, in device pixels; the screen when the
// display lists no monitor.
std::pair<int, int> largestFrame(GdkDisplay* display, Display* x) {
  int width = 0, height = 0;
  GListModel* monitors = gdk_display_get_monitors(display);
  for (guint i = 0, n = g_list_model_get_n_items(monitors); i < n; ++i) {
    auto* monitor = static_cast<GdkMonitor*>(g_list_model_get_item(monitors, i));
    GdkRectangle area{};
    gdk_monitor_get_geometry(monitor, &area);
    const int scale = gdk_monitor_get_scale_factor(monitor);
    g_object_unref(monitor);
    if (area.width * scale * area.height * scale > width * height) {
      width = area.width * scale;
      height = area.height * scale;
    }
  }
  if (width <= 0 || height <= 0) {
    width = DisplayWidth(x, DefaultScreen(x));
    height = DisplayHeight(x, DefaultScreen(x));
  }
  return {std::max(width, 1), std::max(height, 1)};
}

}  // namespace

void keepFrameMemory(GdkDisplay* display) {
  if (!display || !GDK_IS_X11_DISPLAY(display) || keptPool()) return;
  Display* x = toolkitConnection(display);
  const int screen = DefaultScreen(x);
  auto pool = std::make_unique<KeptPool>();
  pool->root.reset(
      cairo_xlib_surface_create(x, RootWindow(x, screen), DefaultVisual(x, screen), 1, 1));
  const auto [width, height] = largestFrame(display, x);
  // Without shared memory on the display (a remote server), these are plain images and keep
  // nothing; the cost is one small image.
  SurfacePtr frame(
      cairo_surface_create_similar_image(pool->root.get(), CAIRO_FORMAT_ARGB32, width, height));
  // 16 x 16 x 4 bytes is above cairo's smallest shared-memory image (128 bytes).
  pool->keeper.reset(
      cairo_surface_create_similar_image(pool->root.get(), CAIRO_FORMAT_ARGB32, 16, 16));
  frame.reset();
  // Let go before the display's connection closes, while cairo can still detach the segment.
  g_signal_connect(display, "closed",
                   G_CALLBACK(+[](GdkDisplay*, gboolean, gpointer) { keptPool().reset(); }),
                   nullptr);
  keptPool() = std::move(pool);
}

}  // namespace korvinel::gtk
