#include "rendering_path.h"

#include <algorithm>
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

// Prefixes of the variables read by GLVND, Mesa and its drivers, the NVIDIA driver, the
// toolkit, the dynamic loader, and the display's address.
constexpr std::string_view kGlVariablePrefixes[] = {
    "LIBGL_",          "MESA_", "GALLIUM_", "__GLX_", "__EGL_", "EGL_", "DRI_", "LP_",
    "ZINK_",           "VK_",   "NV_",      "__NV_",  "GDK_",   "GSK_", "LD_",  "DISPLAY",
    "WAYLAND_DISPLAY",
};

constexpr std::string_view kRecordHeader = "korvinel rendering path 1\n";

std::string_view pathWord(RenderingPath path) {
  return path == RenderingPath::Software ? "software" : "accelerated";
}

}  // namespace

bool affectsGlRenderer(std::string_view name) {
  if (name.empty()) return false;
  // Mesa reads each of its driver options (driconf) from a variable of the option's own name.
  if (std::any_of(name.begin(), name.end(), [](char c) { return c >= 'a' && c <= 'z'; }))
    return true;
  return std::any_of(std::begin(kGlVariablePrefixes), std::end(kGlVariablePrefixes),
                     [name](std::string_view prefix) { return name.starts_with(prefix); });
}

std::string renderingSetup(const std::vector<std::string_view>& environment,
                           std::vector<std::string> deviceNodes, std::string_view libraryStamp) {
  std::vector<std::string_view> variables;
  for (std::string_view entry : environment) {
    if (affectsGlRenderer(entry.substr(0, entry.find('=')))) variables.push_back(entry);
  }
  std::sort(variables.begin(), variables.end());
  std::sort(deviceNodes.begin(), deviceNodes.end());
  // Each piece ends in a NUL, which no variable, file name or stamp holds.
  std::string setup;
  const auto add = [&setup](std::string_view kind, std::string_view piece) {
    setup.append(kind).append(":").append(piece).push_back('\0');
  };
  for (std::string_view variable : variables) add("env", variable);
  for (const std::string& node : deviceNodes) add("device", node);
  add("libraries", libraryStamp);
  return setup;
}

std::string rememberedPathRecord(RenderingPath path, std::string_view setupDigest) {
  return std::string(kRecordHeader) + std::string(pathWord(path)) + "\n" +
         std::string(setupDigest) + "\n";
}

std::optional<RenderingPath> rememberedPath(std::string_view record, std::string_view setupDigest) {
  if (setupDigest.empty()) return std::nullopt;
  for (RenderingPath path : {RenderingPath::Software, RenderingPath::Accelerated}) {
    if (record == rememberedPathRecord(path, setupDigest)) return path;
  }
  return std::nullopt;
}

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
