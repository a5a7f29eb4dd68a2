#include "rendering.h"

#include <epoxy/gl.h>
#include <epoxy/glx.h>
#include <gdk/x11/gdkx.h>
#include <gtk/gtk.h>
#include <malloc.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "frame_pool_x11.h"
#include "gobject_ptr.h"

namespace korvinel::gtk {

namespace {

// GL_RENDERER of a context made on the display the way the toolkit makes its own, so both
// see the same driver.
std::optional<std::string> contextRenderer(GdkDisplay* display) {
  auto context = GObjectPtr<GdkGLContext>::adopt(gdk_display_create_gl_context(display, nullptr));
  if (!context || !gdk_gl_context_realize(context.get(), nullptr)) return std::nullopt;
  gdk_gl_context_make_current(context.get());
  const auto* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
  std::optional<std::string> name;
  if (renderer) name = renderer;
  gdk_gl_context_clear_current();
  return name;
}

// GL_RENDERER without a context of our own, where the toolkit draws through Mesa's GLX: Mesa
// answers its renderer query with the string its contexts give. Making a context only to ask
// costs some 12 ms on the start-up path. Over EGL (Wayland) the context stays: Mesa's EGL names
// only the driver, which for a layered one tells nothing of the renderer beneath.
//
// GTK 4.17.3 deprecated its X11 backend, and with it the calls that tell whether it draws
// through GLX and on which connection, with nothing in their place. It also draws through EGL
// wherever EGL works, a software rasteriser included, where earlier GTK took GLX: the shortcut
// would not be taken there anyway, and a context tells.
#if GTK_CHECK_VERSION(4, 17, 3)
std::optional<std::string> rendererWithoutContext(GdkDisplay*) { return std::nullopt; }
#else
std::optional<std::string> rendererWithoutContext(GdkDisplay* display) {
  if (!GDK_IS_X11_DISPLAY(display) || gdk_x11_display_get_egl_display(display)) return std::nullopt;
  Display* x = gdk_x11_display_get_xdisplay(display);
  const int screen = DefaultScreen(x);
  if (!epoxy_has_glx_extension(x, screen, "GLX_MESA_query_renderer")) return std::nullopt;
  const char* renderer = glXQueryRendererStringMESA(x, screen, 0, GLX_RENDERER_DEVICE_ID_MESA);
  if (!renderer || !*renderer) return std::nullopt;
  return renderer;
}
#endif

RenderingPath probeDisplay() {
  GdkDisplay* display = gdk_display_get_default();
  if (!display || !gdk_display_prepare_gl(display, nullptr)) return RenderingPath::Software;
  if (const auto renderer = rendererWithoutContext(display)) return renderingPathFor(*renderer);
  return renderingPathFor(contextRenderer(display));
}

// The kernel's DRM devices; nullopt where sysfs is not there to tell.
std::optional<std::vector<std::string>> drmDevices() {
  if (!g_file_test("/sys/class", G_FILE_TEST_IS_DIR)) return std::nullopt;
  std::vector<std::string> devices;
  // No DRM class at all: no DRM driver is loaded.
  if (g_autoptr(GDir) dir = g_dir_open("/sys/class/drm", 0, nullptr)) {
    while (const char* name = g_dir_read_name(dir)) devices.emplace_back(name);
  }
  return devices;
}

// GPU drivers that draw without a DRM device: NVIDIA's own, when its DRM module is not loaded,
// and Arm's Mali driver.
bool otherGpuDriver() {
  return g_file_test("/proc/driver/nvidia", G_FILE_TEST_EXISTS) ||
         g_file_test("/dev/mali0", G_FILE_TEST_EXISTS);
}

std::optional<RenderingPath>& settledPath() {
  static std::optional<RenderingPath> path;
  return path;
}

std::optional<std::string_view> optionalEnv(const char* name) {
  const char* value = g_getenv(name);
  if (!value) return std::nullopt;
  return std::string_view(value);
}

// The GTK library this process runs with, which may be newer than the one it was built with.
ToolkitVersion runningGtk() {
  return {gtk_get_major_version(), gtk_get_minor_version(), gtk_get_micro_version()};
}

// A value the user set stays.
void setEnvironment(const EnvironmentSetting& setting) {
  g_setenv(std::string(setting.name).c_str(), std::string(setting.value).c_str(), FALSE);
}

}  // namespace

void settleRenderingPathWithoutGpu() {
  if (settledPath()) return;
  settledPath() = renderingPathForDevices(drmDevices(), otherGpuDriver());
  if (!settledPath()) return;
  applyProcessRenderingPath(*settledPath());
  for (const EnvironmentSetting& setting : environmentWithoutGpu()) setEnvironment(setting);
}

RenderingPath displayRenderingPath() {
  if (!settledPath()) settledPath() = probeDisplay();
  return *settledPath();
}

void applyRenderingPath(WebKitSettings* settings, RenderingPath path) {
  // Without accelerated compositing the engine paints on the CPU into shared memory, so no
  // frame goes through a GL that is itself drawn on the CPU.
  if (path == RenderingPath::Software) {
    webkit_settings_set_hardware_acceleration_policy(settings,
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  }
}

void applyProcessRenderingPath(RenderingPath path) {
  static bool applied = false;
  if (applied) return;
  applied = true;
  for (const EnvironmentSetting& setting : startupEnvironmentFor(path, runningGtk()))
    setEnvironment(setting);

  // Each frame the cairo renderer draws goes through image surfaces of the window's size;
  // with glibc's defaults their memory goes back to the kernel and comes back as fresh pages,
  // which the kernel zero-fills, every frame. Setting either threshold also turns off glibc's
  // own adjustment of the mmap threshold, so both are set.
  if (const auto tuning = allocatorTuningFor(path, optionalEnv("GLIBC_TUNABLES"))) {
    mallopt(M_MMAP_THRESHOLD, static_cast<int>(tuning->mmapThreshold));
    mallopt(M_TRIM_THRESHOLD, static_cast<int>(tuning->trimThreshold));
  }
}

void keepWindowFrameMemory(RenderingPath path) {
  // The cairo renderer's frames reach an X server through shared memory.
  if (path == RenderingPath::Software) keepFrameMemory(gdk_display_get_default());
}

}  // namespace korvinel::gtk
