#include "rendering_path.h"

#include <string>

#include "ascii.h"

namespace korvinel {

namespace {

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

std::vector<EnvironmentSetting> startupEnvironmentFor(RenderingPath path) {
  std::vector<EnvironmentSetting> settings;
  // GTK's GL renderer compiles its shaders and draws every frame through GL when a window is
  // realised; on a software rasteriser that delays the window by a good part of a second and
  // keeps its buffers, while the web view's frames, painted on the CPU, need no GL to be shown.
  // GTK 4 offers no per-window choice of renderer, only GSK_RENDERER, read when a window is
  // realised.
  if (path == RenderingPath::Software) settings.push_back({"GSK_RENDERER", "cairo"});
  // The toolkit reads GDK_DEBUG when it opens the display, which this process has done by now,
  // so this reaches only the engine's processes. Their toolkit would otherwise set up GL on the
  // display (the driver, and LLVM with it) for windows they never draw: some 70 ms of the web
  // process's start before it asks for the first page. The engine's own GL for WebGL and video
  // is not the toolkit's and stays.
  if (path == RenderingPath::Software) settings.push_back({"GDK_DEBUG", "gl-disable"});
  return settings;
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
