#include "rendering_path.h"

#include <string>

#include "ascii.h"

namespace korvinel {

namespace {

// GTK 4.15.6 split the features one can turn off out of GDK_DEBUG into GDK_DISABLE (its NEWS:
// "Split the GDK_DEBUG env var into GDK_DEBUG and GDK_DISABLE"); from then on GDK_DEBUG knows no
// "gl-disable" and only says "Unrecognized value" at every start.
constexpr ToolkitVersion kGtkWithGdkDisable{4, 15, 6};

// Words by which software rasterisers name themselves in GL_RENDERER, lower case. A layered
// driver names the one beneath it ("zink (llvmpipe ...)", "D3D12 (Microsoft Basic Render
// Driver)"), so a word anywhere in the string counts. "LLVM" alone is no sign: hardware
// drivers that compile shaders with it say so too ("AMD Radeon ... (radeonsi, LLVM 15)").
constexpr std::string_view kSoftwareRasterisers[] = {
    "llvmpipe",                 // Mesa's gallium CPU driver
    "softpipe",                 // Mesa's reference CPU driver
    "swrast",                   // Mesa's classic CPU driver
    "software rasterizer",      // the same, as older Mesa names it
    "mesa x11",                 // Mesa's Xlib driver, CPU only
    "mesa offscreen",           // OSMesa
    "lavapipe",                 // Mesa's Vulkan CPU driver, under zink
    "swiftshader",              // Google's CPU implementation, also under ANGLE
    "microsoft basic render",   // WARP, the CPU fallback of Direct3D (WSL's d3d12 driver)
    "gdi generic",              // Windows' built-in OpenGL 1.1
    "apple software renderer",  // macOS's CPU fallback
};

}  // namespace

RenderingPath renderingPathFor(std::optional<std::string_view> glRenderer) {
  if (!glRenderer || glRenderer->find_first_not_of(" \t") == std::string_view::npos)
    return RenderingPath::Software;
  const std::string renderer = asciiLower(*glRenderer);
  for (std::string_view word : kSoftwareRasterisers) {
    if (renderer.find(word) != std::string::npos) return RenderingPath::Software;
  }
  return RenderingPath::Accelerated;
}

std::optional<RenderingPath> renderingPathForDevices(
    const std::optional<std::vector<std::string>>& drmDevices, bool otherGpuDriver) {
  if (!drmDevices || otherGpuDriver) return std::nullopt;
  // A GPU shows as a card (its primary node, and its outputs as "card0-HDMI-A-1"), and most as
  // a render node as well. A card alone may be a firmware frame buffer with no GPU behind it,
  // but GL is asked then all the same.
  for (const std::string& device : *drmDevices) {
    if (device.starts_with("card") || device.starts_with("renderD")) return std::nullopt;
  }
  return RenderingPath::Software;
}

std::vector<EnvironmentSetting> startupEnvironmentFor(RenderingPath path, ToolkitVersion gtk) {
  std::vector<EnvironmentSetting> settings;
  // GTK's GL renderer compiles its shaders and draws every frame through GL when a window is
  // realised; on a software rasteriser that delays the window by a good part of a second and
  // keeps its buffers, while the web view's frames, painted on the CPU, need no GL to be shown.
  // GTK 4 offers no per-window choice of renderer, only GSK_RENDERER, read when a window is
  // realised.
  if (path == RenderingPath::Software) settings.push_back({"GSK_RENDERER", "cairo"});
  // The toolkit reads GDK_DEBUG (GDK_DISABLE from 4.15.6 on) when it opens the display. Where
  // the path is known before that, this process's toolkit starts without GL as well: it needs
  // none for the cairo renderer, and setting GL up loads the driver (and LLVM with it), some
  // 100 ms of the start. Otherwise this reaches only the engine's processes, whose toolkit would
  // set up GL for windows they never draw: some 70 ms of the web process's start before it asks
  // for the first page. The engine's own GL for WebGL and video is not the toolkit's and stays.
  if (path == RenderingPath::Software) {
    if (gtk >= kGtkWithGdkDisable)
      settings.push_back({"GDK_DISABLE", "gl"});
    else
      settings.push_back({"GDK_DEBUG", "gl-disable"});
  }
  // The engine's renderer that hands composited frames over as DMA-BUFs needs an EGL display in
  // this process, which the engine sets up as the first web context is made, loading the driver
  // if the toolkit has not: some 100 ms. Without accelerated compositing nothing is composited,
  // so it has nothing to hand over.
  if (path == RenderingPath::Software) settings.push_back({"WEBKIT_DISABLE_DMABUF_RENDERER", "1"});
  return settings;
}

std::vector<EnvironmentSetting> environmentWithoutGpu() {
  // The engine tells its web processes which render node to allocate GPU buffers on. Unless
  // told, it asks an EGL display of its own in this process, which loads the GL driver and LLVM
  // as the first web process starts: some 90 ms of CPU on the way to the first page, and only
  // to learn that a software rasteriser has no render node. A path that cannot exist (a file
  // under a device) gives the web processes what that answer gives them: no device.
  return {{"WEBKIT_WEB_RENDER_DEVICE_FILE", "/dev/null/no-render-node"}};
}

std::optional<AllocatorTuning> allocatorTuningFor(RenderingPath path,
                                                  std::optional<std::string_view> glibcTunables) {
  if (path != RenderingPath::Software) return std::nullopt;
  // Any allocator setting of the user's own, and glibc applies all of them, wins over ours.
  if (glibcTunables && glibcTunables->find("glibc.malloc.") != std::string_view::npos)
    return std::nullopt;
  // 32 MiB is the largest mmap threshold glibc accepts on 64-bit systems (half its heap size,
  // malloc/arena.c); a full-screen 4K frame (33 MiB) still gets its own mapping. The trim
  // threshold keeps two full-HD frames' worth of freed heap for the next frame.
  return AllocatorTuning{32u << 20, 64u << 20};
}

}  // namespace korvinel
