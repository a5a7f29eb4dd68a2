#include "rendering_gtk.h"

#include <epoxy/gl.h>
#include <glib/gstdio.h>
#include <gtk/gtk.h>
#include <malloc.h>
#include <sys/stat.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "frame_pool_x11.h"
#include "gobject_ptr.h"
#include "program_identity.h"

namespace korvinel::gtk {

namespace {

// GL_RENDERER of a context made on the display the way the toolkit makes its own, so both
// see the same driver; nullopt when the display offers no GL.
std::optional<std::string> displayGlRenderer() {
  GdkDisplay* display = gdk_display_get_default();
  if (!display || !gdk_display_prepare_gl(display, nullptr)) return std::nullopt;
  auto context = GObjectPtr<GdkGLContext>::adopt(gdk_display_create_gl_context(display, nullptr));
  if (!context || !gdk_gl_context_realize(context.get(), nullptr)) return std::nullopt;
  gdk_gl_context_make_current(context.get());
  const auto* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
  std::optional<std::string> name;
  if (renderer) name = renderer;
  gdk_gl_context_clear_current();
  return name;
}

std::optional<std::string_view> optionalEnv(const char* name) {
  const char* value = g_getenv(name);
  if (!value) return std::nullopt;
  return std::string_view(value);
}

// The device nodes through which a driver reaches a GPU: the kernel's render and card nodes,
// NVIDIA's own, and the one of WSL's GPU.
std::vector<std::string> gpuDeviceNodes() {
  std::vector<std::string> nodes;
  const auto add = [&nodes](const std::string& path) {
    GStatBuf info;
    if (g_stat(path.c_str(), &info) == 0)
      nodes.push_back(path + " " + std::to_string(static_cast<unsigned long long>(info.st_rdev)));
  };
  if (GDir* dri = g_dir_open("/dev/dri", 0, nullptr)) {
    while (const char* name = g_dir_read_name(dri)) add(std::string("/dev/dri/") + name);
    g_dir_close(dri);
  }
  for (const char* path : {"/dev/nvidiactl", "/dev/nvidia0", "/dev/dxg"}) add(path);
  return nodes;
}

// The dynamic loader's cache is rewritten whenever shared libraries are installed, removed or
// updated, drivers among them.
std::string libraryStamp() {
  struct stat info {};
  if (stat("/etc/ld.so.cache", &info) != 0) return "none";
  return std::to_string(info.st_mtim.tv_sec) + "." + std::to_string(info.st_mtim.tv_nsec) + " " +
         std::to_string(info.st_size);
}

// Only a digest of the setup is stored: the environment may hold anything (a proxy's password).
std::string setupDigest() {
  g_auto(GStrv) environment = g_get_environ();
  std::vector<std::string_view> entries;
  for (char** entry = environment; entry && *entry; ++entry) entries.emplace_back(*entry);
  const std::string setup = renderingSetup(entries, gpuDeviceNodes(), libraryStamp());
  g_autofree char* digest = g_compute_checksum_for_data(
      G_CHECKSUM_SHA256, reinterpret_cast<const guchar*>(setup.data()), setup.size());
  return digest;
}

std::string rememberedPathFile() {
  const char* cache = g_get_user_cache_dir();
  if (!cache || !*cache) return {};
  g_autofree char* path = g_build_filename(cache, kApplicationId, "rendering-path", nullptr);
  return path;
}

struct StartState {
  std::string digest;  // of the setup as it was before the program changed its environment
  std::optional<RenderingPath> remembered;
  bool toolkitGlDisabled = false;
  std::optional<std::string> userToolkitSetting;
};

StartState& startState() {
  static StartState state;
  return state;
}

// GTK 4.14 turned GL off through GDK_DISABLE; before, a flag of GDK_DEBUG did.
std::pair<const char*, const char*> toolkitGlSwitch() {
  if (gtk_get_major_version() == 4 && gtk_get_minor_version() < 14)
    return {"GDK_DEBUG", "gl-disable"};
  return {"GDK_DISABLE", "gl"};
}

// A failure to store only costs the next start the question to the display.
void rememberPath(RenderingPath path) {
  const std::string file = rememberedPathFile();
  if (file.empty() || startState().digest.empty()) return;
  g_autofree char* folder = g_path_get_dirname(file.c_str());
  if (g_mkdir_with_parents(folder, 0700) != 0) return;
  const std::string record = rememberedPathRecord(path, startState().digest);
  g_file_set_contents(file.c_str(), record.data(), static_cast<gssize>(record.size()), nullptr);
}

}  // namespace

void prepareToolkitStart() {
  auto& state = startState();
  state.digest = setupDigest();
  const std::string file = rememberedPathFile();
  g_autofree char* record = nullptr;
  gsize length = 0;
  if (file.empty() || !g_file_get_contents(file.c_str(), &record, &length, nullptr)) return;
  state.remembered = rememberedPath(std::string_view(record, length), state.digest);
  if (state.remembered != RenderingPath::Software) return;
  const auto [name, flag] = toolkitGlSwitch();
  if (const char* user = g_getenv(name)) state.userToolkitSetting = user;
  const std::string value =
      state.userToolkitSetting ? *state.userToolkitSetting + "," + flag : std::string(flag);
  g_setenv(name, value.c_str(), TRUE);
  state.toolkitGlDisabled = true;
}

void toolkitStarted() {
  auto& state = startState();
  if (!std::exchange(state.toolkitGlDisabled, false)) return;
  const char* name = toolkitGlSwitch().first;
  if (state.userToolkitSetting)
    g_setenv(name, state.userToolkitSetting->c_str(), TRUE);
  else
    g_unsetenv(name);
}

RenderingPath displayRenderingPath() {
  static const RenderingPath path = [] {
    if (const auto remembered = startState().remembered) return *remembered;
    const RenderingPath found = renderingPathFor(displayGlRenderer());
    rememberPath(found);
    return found;
  }();
  return path;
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
  // A value the user set stays.
  for (const EnvironmentSetting& setting : startupEnvironmentFor(path))
    g_setenv(std::string(setting.name).c_str(), std::string(setting.value).c_str(), FALSE);

  // Each frame the cairo renderer draws goes through image surfaces of the window's size;
  // with glibc's defaults their memory goes back to the kernel and comes back as fresh pages,
  // which the kernel zero-fills, every frame. Setting either threshold also turns off glibc's
  // own adjustment of the mmap threshold, so both are set.
  if (const auto tuning = allocatorTuningFor(path, optionalEnv("GLIBC_TUNABLES"))) {
    mallopt(M_MMAP_THRESHOLD, static_cast<int>(tuning->mmapThreshold));
    mallopt(M_TRIM_THRESHOLD, static_cast<int>(tuning->trimThreshold));
  }
  // The cairo renderer's frames reach an X server through shared memory.
  if (path == RenderingPath::Software) keepFrameMemory(gdk_display_get_default());
}

}  // namespace korvinel::gtk
