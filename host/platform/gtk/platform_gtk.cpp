// GTK 4 backend of host/platform.h.
// Implements: the manifest worker (pthread with a set stack size), the window icon read from
// the icon compiled into the program as a GResource, the event loop as a non-unique
// GtkApplication run without arguments, and the process exit.
// The random source is the POSIX one (host/platform/posix/random.cpp).

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtk/gtk.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "../../platform.h"
#include "event_loop_gtk.h"
#include "gobject_ptr.h"

namespace korvinel::platform {

namespace {

constexpr const char* kIconResource = "/com/korvinel/client/icon.png";

void* runWork(void* work) {
  (*static_cast<const std::function<void()>*>(work))();
  return nullptr;
}

std::string systemError(const char* call, int code) {
  return std::string(call) + ": " + std::strerror(code);
}

bool onMainThread() { return static_cast<pid_t>(syscall(SYS_gettid)) == getpid(); }

struct LoopState {
  gtk::GObjectPtr<GtkApplication> application;
  const std::function<void()>* ready = nullptr;
};

LoopState& loopState() {
  static LoopState state;
  return state;
}

void onActivate(GApplication*, gpointer) {
  auto& state = loopState();
  if (state.ready) std::exchange(state.ready, nullptr)->operator()();
}

}  // namespace

Result<void> runOnWorker(std::size_t stackBytes, const std::function<void()>& work) {
  pthread_attr_t attributes;
  if (int code = pthread_attr_init(&attributes))
    return Error{systemError("pthread_attr_init", code)};
  int code = pthread_attr_setstacksize(&attributes, stackBytes);
  pthread_t thread{};
  if (code == 0) {
    code = pthread_create(&thread, &attributes, runWork, const_cast<std::function<void()>*>(&work));
    if (code != 0) {
      pthread_attr_destroy(&attributes);
      return Error{systemError("pthread_create", code)};
    }
  }
  pthread_attr_destroy(&attributes);
  if (code != 0) return Error{systemError("pthread_attr_setstacksize", code)};
  if (int joined = pthread_join(thread, nullptr)) return Error{systemError("pthread_join", joined)};
  return {};
}

std::optional<WindowIcon> loadDefaultWindowIcon() {
  g_autoptr(GError) error = nullptr;
  auto pixbuf =
      gtk::GObjectPtr<GdkPixbuf>::adopt(gdk_pixbuf_new_from_resource(kIconResource, &error));
  if (!pixbuf) return std::nullopt;
  if (!gdk_pixbuf_get_has_alpha(pixbuf.get())) {
    pixbuf = gtk::GObjectPtr<GdkPixbuf>::adopt(gdk_pixbuf_add_alpha(pixbuf.get(), FALSE, 0, 0, 0));
    if (!pixbuf) return std::nullopt;
  }
  if (gdk_pixbuf_get_colorspace(pixbuf.get()) != GDK_COLORSPACE_RGB ||
      gdk_pixbuf_get_bits_per_sample(pixbuf.get()) != 8 ||
      gdk_pixbuf_get_n_channels(pixbuf.get()) != 4)
    return std::nullopt;

  WindowIcon icon;
  icon.width = static_cast<std::uint32_t>(gdk_pixbuf_get_width(pixbuf.get()));
  icon.height = static_cast<std::uint32_t>(gdk_pixbuf_get_height(pixbuf.get()));
  const auto stride = static_cast<std::size_t>(gdk_pixbuf_get_rowstride(pixbuf.get()));
  const std::uint8_t* pixels = gdk_pixbuf_read_pixels(pixbuf.get());
  const std::size_t rowBytes = std::size_t{icon.width} * 4;
  icon.rgba.resize(rowBytes * icon.height);
  // Rows of a pixbuf may carry padding; the icon's rows have none.
  for (std::uint32_t row = 0; row < icon.height; ++row)
    std::memcpy(icon.rgba.data() + row * rowBytes, pixels + row * stride, rowBytes);
  return icon;
}

Result<bool> createEventLoop() {
  if (!onMainThread()) return Error{"the event loop must be created on the main thread"};
  // gtk_init_check instead of letting the application's start-up open the display, which would
  // end the process with the toolkit's own message instead of our report.
  if (!gtk_init_check()) {
    const char* display = g_getenv("DISPLAY");
    const char* wayland = g_getenv("WAYLAND_DISPLAY");
    return Error{std::string("cannot open a display (DISPLAY=") + (display ? display : "unset") +
                 ", WAYLAND_DISPLAY=" + (wayland ? wayland : "unset") + ")"};
  }
  // Every start is its own process with its own window, so the application never looks for a
  // running instance.
  loopState().application = gtk::GObjectPtr<GtkApplication>::adopt(
      gtk_application_new(gtk::kApplicationId, G_APPLICATION_NON_UNIQUE));
  g_signal_connect(loopState().application.get(), "activate", G_CALLBACK(onActivate), nullptr);
  // WebKitGTK is linked into the program, so the runtime is present whenever we run at all.
  return true;
}

int runEventLoop(const std::function<void()>& ready) {
  auto& state = loopState();
  state.ready = &ready;
  // No arguments reach the application: the command line is ignored, and the application's own
  // option and file handling never sees it.
  int code = g_application_run(G_APPLICATION(state.application.get()), 0, nullptr);
  return code;
}

void exitProcess(int code) {
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(code);
}

}  // namespace korvinel::platform

namespace korvinel::gtk {

GtkApplication* application() { return platform::loopState().application.get(); }

}  // namespace korvinel::gtk
