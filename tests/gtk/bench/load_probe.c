/* Preloaded into both programs of the benchmark: reports on file descriptor 3 the moment the
 * first load of a web view finishes (CLOCK_MONOTONIC, nanoseconds). It wraps the two load calls
 * the programs use and changes nothing else. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdio.h>
#include <time.h>
#include <unistd.h>
#include <webkit/webkit.h>

static void on_load_changed(WebKitWebView *view, WebKitLoadEvent event, gpointer data) {
  (void)data;
  if (event != WEBKIT_LOAD_FINISHED) return;
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  dprintf(3, "%lld\n", (long long)now.tv_sec * 1000000000LL + now.tv_nsec);
  g_signal_handlers_disconnect_by_func(view, on_load_changed, NULL);
}

static void watch(WebKitWebView *view) {
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), NULL);
}

void webkit_web_view_load_uri(WebKitWebView *view, const gchar *uri) {
  static void (*real)(WebKitWebView *, const gchar *);
  if (!real) real = dlsym(RTLD_NEXT, "webkit_web_view_load_uri");
  watch(view);
  real(view, uri);
}

void webkit_web_view_load_bytes(WebKitWebView *view, GBytes *bytes, const gchar *mime,
                                const gchar *encoding, const gchar *base) {
  static void (*real)(WebKitWebView *, GBytes *, const gchar *, const gchar *, const gchar *);
  if (!real) real = dlsym(RTLD_NEXT, "webkit_web_view_load_bytes");
  watch(view);
  real(view, bytes, mime, encoding, base);
}
