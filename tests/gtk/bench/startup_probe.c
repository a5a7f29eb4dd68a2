/* Preloaded into the WebKit programs of the benchmark: appends "PID STEP NANOSECONDS"
 * (CLOCK_MONOTONIC) to the file named by KORVINEL_BENCH_REPORT as start-up passes its steps.
 * It wraps library calls the programs make anyway, calls the real ones and changes nothing
 * else; the programs themselves read no variable for it. Not every program passes every step.
 *
 *   libraries   the probe's constructor: the process is loaded and linked
 *   manifest-start, manifest   a thread with an 8 MiB stack is started, and joined
 *   loop        g_application_run is entered
 *   window, window-made   the first GtkWindow is being made, and is made
 *   probe, probe-done   the first GL context is made on the display, and the first is let go
 *               (the client's rendering-path probe)
 *   context, context-made   the first WebKitWebContext is being made, and is made
 *   session     the first WebKitNetworkSession is made
 *   load        the first load of a web view starts (the web view exists)
 *   present     the first window is presented
 *   request, response   the page scheme's first request arrives, and is answered
 *   load-finished       the first load of a web view finishes
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>
#include <webkit/webkit.h>

#define REAL(name) \
  static __typeof__(name)* real; \
  if (!real) real = (__typeof__(name)*)dlsym(RTLD_NEXT, #name)

static void mark(const char* step) {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  const char* path = getenv("KORVINEL_BENCH_REPORT");
  FILE* report = path ? fopen(path, "a") : NULL;
  if (!report) return;
  fprintf(report, "%d %s %lld\n", (int)getpid(), step,
          (long long)now.tv_sec * 1000000000LL + now.tv_nsec);
  fclose(report);
}

/* Marks a step the first time only. */
#define ONCE(step)             \
  do {                         \
    static int done;           \
    if (!done) mark(step);     \
    done = 1;                  \
  } while (0)

__attribute__((constructor)) static void loaded(void) { mark("libraries"); }

static pthread_t manifest_worker;
static int manifest_started;

int pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*start)(void*),
                   void* arg) {
  REAL(pthread_create);
  size_t stack = 0;
  const int worker = attr && pthread_attr_getstacksize(attr, &stack) == 0 &&
                     stack == 8u * 1024 * 1024 && !manifest_started;
  if (worker) mark("manifest-start");
  const int code = real(thread, attr, start, arg);
  if (worker && code == 0) {
    manifest_worker = *thread;
    manifest_started = 1;
  }
  return code;
}

int pthread_join(pthread_t thread, void** result) {
  REAL(pthread_join);
  const int code = real(thread, result);
  if (manifest_started && pthread_equal(thread, manifest_worker)) ONCE("manifest");
  return code;
}

int g_application_run(GApplication* application, int argc, char** argv) {
  REAL(g_application_run);
  ONCE("loop");
  return real(application, argc, argv);
}

GtkWidget* gtk_window_new(void) {
  REAL(gtk_window_new);
  ONCE("window");
  GtkWidget* window = real();
  ONCE("window-made");
  return window;
}

GtkWidget* gtk_application_window_new(GtkApplication* application) {
  REAL(gtk_application_window_new);
  ONCE("window");
  GtkWidget* window = real(application);
  ONCE("window-made");
  return window;
}

void gtk_window_present(GtkWindow* window) {
  REAL(gtk_window_present);
  ONCE("present");
  real(window);
}

GdkGLContext* gdk_display_create_gl_context(GdkDisplay* display, GError** error) {
  REAL(gdk_display_create_gl_context);
  ONCE("probe");
  return real(display, error);
}

void gdk_gl_context_clear_current(void) {
  REAL(gdk_gl_context_clear_current);
  real();
  ONCE("probe-done");
}

WebKitNetworkSession* webkit_network_session_new(const char* data, const char* cache) {
  REAL(webkit_network_session_new);
  ONCE("session");
  return real(data, cache);
}

WebKitWebContext* webkit_web_context_new(void) {
  REAL(webkit_web_context_new);
  ONCE("context");
  WebKitWebContext* context = real();
  ONCE("context-made");
  return context;
}

static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  (void)data;
  if (event != WEBKIT_LOAD_FINISHED) return;
  ONCE("load-finished");
  g_signal_handlers_disconnect_by_func(view, on_load_changed, NULL);
}

static void watch(WebKitWebView* view) {
  ONCE("load");
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), NULL);
}

void webkit_web_view_load_uri(WebKitWebView* view, const gchar* uri) {
  REAL(webkit_web_view_load_uri);
  watch(view);
  real(view, uri);
}

void webkit_web_view_load_bytes(WebKitWebView* view, GBytes* bytes, const gchar* mime,
                                const gchar* encoding, const gchar* base) {
  REAL(webkit_web_view_load_bytes);
  watch(view);
  real(view, bytes, mime, encoding, base);
}

/* The first request of any registered scheme: the program registers its page scheme first. */
struct scheme_handler {
  WebKitURISchemeRequestCallback callback;
  gpointer data;
  GDestroyNotify destroy;
};

static void free_scheme_handler(gpointer data) {
  struct scheme_handler* handler = data;
  if (handler->destroy) handler->destroy(handler->data);
  g_free(handler);
}

static void on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
  const struct scheme_handler* handler = data;
  ONCE("request");
  handler->callback(request, handler->data);
}

void webkit_web_context_register_uri_scheme(WebKitWebContext* context, const gchar* scheme,
                                            WebKitURISchemeRequestCallback callback,
                                            gpointer data, GDestroyNotify destroy) {
  REAL(webkit_web_context_register_uri_scheme);
  struct scheme_handler* handler = g_new(struct scheme_handler, 1);
  handler->callback = callback;
  handler->data = data;
  handler->destroy = destroy;
  real(context, scheme, on_scheme_request, handler, free_scheme_handler);
}

void webkit_uri_scheme_request_finish_with_response(WebKitURISchemeRequest* request,
                                                    WebKitURISchemeResponse* response) {
  REAL(webkit_uri_scheme_request_finish_with_response);
  ONCE("response");
  real(request, response);
}
