/* Counts the video frames that reach the screen, for the playback benchmark. The clips carry
 * their frame number in their top-left corner as BITS blocks of BLOCK pixels, each followed by
 * its complement (white is 1).
 * The video spans the window's width (the program's own bars may sit above it); the watcher
 * finds the row of blocks, reads their centres every 2 ms, and counts a frame each time a valid
 * number (every block's complement differs from it) differs from the last one.
 *
 * Usage: frame_watch WINDOW BITS BLOCK VIDEO_WIDTH PERIOD [--times]   (DISPLAY names the screen;
 * PERIOD is the clip's frames before the numbers repeat)
 * Runs until its standard input closes, then prints
 *   "presented N skipped S invalid I samples M"
 * With --times it first prints "frame NUMBER MS" for each frame as it is seen, MS being the
 * wall clock's milliseconds since 1970, which pages read as Date.now().
 * where skipped counts the numbers jumped over between two frames seen, invalid the reads that
 * showed no number, samples all reads. */
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

static int bright(unsigned long pixel, const XImage* image) {
  const int r = (int)((pixel & image->red_mask) >> 16);
  const int g = (int)((pixel & image->green_mask) >> 8);
  const int b = (int)(pixel & image->blue_mask);
  return r + g + b > 3 * 128;
}

/* The frame number on one row of the image (x from 0), or -1 when the row shows none. */
static long decode(XImage* image, int y, int bits, double block) {
  long number = 0;
  for (int i = 0; i < bits; ++i) {
    const int value = bright(XGetPixel(image, (int)((2 * i + 0.5) * block), y), image);
    const int complement = bright(XGetPixel(image, (int)((2 * i + 1.5) * block), y), image);
    if (value == complement) return -1;
    number |= (long)value << i;
  }
  return number;
}

int main(int argc, char** argv) {
  const int times = argc == 7 && strcmp(argv[6], "--times") == 0;
  if (argc != 6 && !times) {
    fprintf(stderr, "usage: %s WINDOW BITS BLOCK VIDEO_WIDTH PERIOD [--times]\n", argv[0]);
    return 2;
  }
  const Window window = (Window)strtoul(argv[1], NULL, 0);
  const int bits = atoi(argv[2]);
  const double video_w = atof(argv[4]);
  const long period = atol(argv[5]);
  if (bits < 1 || bits > 24 || atoi(argv[3]) < 1 || video_w < 1 || period < 1) {
    fprintf(stderr, "frame_watch: bad arguments\n");
    return 2;
  }
  Display* display = XOpenDisplay(NULL);
  if (!display) {
    fprintf(stderr, "frame_watch: cannot open the display\n");
    return 2;
  }
  long presented = 0, skipped = 0, invalid = 0, samples = 0, last = -1;
  int row = -1, misses = 0;
  struct pollfd input = {0, POLLIN, 0};
  for (;;) {
    if (poll(&input, 1, 2) > 0) {
      char buffer[256];
      if (read(0, buffer, sizeof buffer) <= 0) break;
    }
    XWindowAttributes a;
    if (!XGetWindowAttributes(display, window, &a) || a.map_state != IsViewable) continue;
    // The video spans the window's width; where its top is depends on the program's own bars.
    const double block = atoi(argv[3]) * a.width / video_w;
    const int width = (int)(2 * bits * block);
    if (width < 2 * bits || width > a.width) continue;
    if (row < 0 || misses > 50) {
      // Find the strip again: the middle of the first run of rows that carry a number.
      XImage* area =
          XGetImage(display, window, 0, 0, (unsigned)width, (unsigned)a.height, AllPlanes, ZPixmap);
      if (!area) continue;
      int first = -1, end = -1;
      for (int y = 0; y < a.height && end < 0; ++y) {
        const int shows = decode(area, y, bits, block) >= 0;
        if (shows && first < 0) first = y;
        if (!shows && first >= 0) end = y;
      }
      XDestroyImage(area);
      misses = 0;
      if (first < 0 || end - first < block / 2) {
        ++invalid;
        row = -1;
        continue;
      }
      row = (first + end) / 2;
    }
    XImage* image = XGetImage(display, window, 0, row, (unsigned)width, 1, AllPlanes, ZPixmap);
    if (!image) continue;
    ++samples;
    const long number = decode(image, 0, bits, block);
    XDestroyImage(image);
    if (number < 0 || number >= period) {
      ++invalid;
      ++misses;
      continue;
    }
    misses = 0;
    if (number != last) {
      if (last >= 0) skipped += (number - last - 1 + period) % period;
      ++presented;
      last = number;
      if (times) {
        struct timespec now;
        clock_gettime(CLOCK_REALTIME, &now);
        printf("frame %ld %.1f\n", number, now.tv_sec * 1e3 + now.tv_nsec / 1e6);
      }
    }
  }
  printf("presented %ld skipped %ld invalid %ld samples %ld\n", presented, skipped, invalid,
         samples);
  XCloseDisplay(display);
  return 0;
}
