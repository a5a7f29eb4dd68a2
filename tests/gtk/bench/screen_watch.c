/* Watches the screen for the benchmark: the moment the next top-level window is mapped, and
 * the moment a colour first appears on the column through that window's centre.
 *
 * Usage: screen_watch RRGGBB   (DISPLAY names the screen)
 * Prints "ready" once it listens, then "mapped NS" and "painted NS" (CLOCK_MONOTONIC,
 * nanoseconds), each on its own line; ends after "painted", or with status 1 after a minute. */
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

static long long now_ns(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (long long)t.tv_sec * 1000000000LL + t.tv_nsec;
}

static int near(unsigned long pixel, const XImage* image, int r, int g, int b) {
  const int pr = (int)((pixel & image->red_mask) >> 16);
  const int pg = (int)((pixel & image->green_mask) >> 8);
  const int pb = (int)(pixel & image->blue_mask);
  return abs(pr - r) <= 3 && abs(pg - g) <= 3 && abs(pb - b) <= 3;
}

/* Whether the colour shows anywhere on the window's centre column, inside its frame. */
static int column_shows(Display* display, Window root, Window window, int r, int g, int b) {
  XWindowAttributes a;
  if (!XGetWindowAttributes(display, window, &a) || a.width < 3 || a.height < 3) return 0;
  XImage* image = XGetImage(display, root, a.x + a.width / 2, a.y, 1, (unsigned)a.height,
                            AllPlanes, ZPixmap);
  if (!image) return 0;
  int found = 0;
  for (int y = 0; y < a.height && !found; ++y) found = near(XGetPixel(image, 0, y), image, r, g, b);
  XDestroyImage(image);
  return found;
}

int main(int argc, char** argv) {
  unsigned colour = 0;
  if (argc != 2 || sscanf(argv[1], "%6x", &colour) != 1) {
    fprintf(stderr, "usage: %s RRGGBB\n", argv[0]);
    return 2;
  }
  const int r = (int)(colour >> 16), g = (int)((colour >> 8) & 0xff), b = (int)(colour & 0xff);
  Display* display = XOpenDisplay(NULL);
  if (!display) {
    fprintf(stderr, "screen_watch: cannot open the display\n");
    return 2;
  }
  const Window root = DefaultRootWindow(display);
  XSelectInput(display, root, SubstructureNotifyMask);
  XSync(display, False);
  printf("ready\n");
  fflush(stdout);

  const long long deadline = now_ns() + 60000000000LL;
  Window mapped = None;
  while (now_ns() < deadline) {
    while (mapped == None && XPending(display)) {
      XEvent event;
      XNextEvent(display, &event);
      /* With a window manager this is the frame it puts around the new window. */
      if (event.type == MapNotify && !event.xmap.override_redirect &&
          event.xmap.event == root) {
        mapped = event.xmap.window;
        printf("mapped %lld\n", now_ns());
        fflush(stdout);
      }
    }
    if (mapped != None && column_shows(display, root, mapped, r, g, b)) {
      printf("painted %lld\n", now_ns());
      return 0;
    }
    /* 2 ms between looks: finer than a frame, and too little work to slow what is measured. */
    const struct timespec pause = {0, 2000000};
    nanosleep(&pause, NULL);
  }
  fprintf(stderr, "screen_watch: %s\n", mapped ? "the colour never appeared" : "no window mapped");
  return 1;
}
