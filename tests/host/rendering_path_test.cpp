// The rendering path for what displays report as their GL renderer.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "rendering_path.h"

namespace korvinel::tests {
namespace {

struct RendererCase {
  std::optional<std::string_view> renderer;
  RenderingPath expected;
};

TEST(RenderingPath, FollowsTheRendererTheDisplayReports) {
  constexpr auto kSoftware = RenderingPath::Software;
  constexpr auto kAccelerated = RenderingPath::Accelerated;
  const RendererCase cases[] = {
      // No GL at all.
      {std::nullopt, kSoftware},
      {"", kSoftware},
      {"  ", kSoftware},
      // Software rasterisers, as Mesa, Windows, macOS and WSL name them.
      {"llvmpipe (LLVM 15.0.6, 256 bits)", kSoftware},
      {"LLVMPIPE (LLVM 19.1.7, 128 bits)", kSoftware},
      {"softpipe", kSoftware},
      {"Gallium 0.4 on softpipe", kSoftware},
      {"Software Rasterizer", kSoftware},
      {"Mesa DRI swrast", kSoftware},
      {"Mesa X11", kSoftware},
      {"Mesa OffScreen", kSoftware},
      {"zink Vulkan 1.3(llvmpipe (LLVM 15.0.6, 256 bits) (MESA_LLVMPIPE))", kSoftware},
      {"zink (lavapipe)", kSoftware},
      {"ANGLE (Google, Vulkan 1.3.0 (SwiftShader Device (Subzero)), SwiftShader driver)",
       kSoftware},
      {"D3D12 (Microsoft Basic Render Driver)", kSoftware},
      {"GDI Generic", kSoftware},
      {"Apple Software Renderer", kSoftware},
      // GPUs, also behind a virtual machine's or WSL's pass-through; LLVM in a hardware
      // driver's name is no sign of software.
      {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", kAccelerated},
      {"AMD Radeon RX 6600 (navi23, LLVM 15.0.6, DRM 3.49, 6.1.0-18-amd64)", kAccelerated},
      {"AMD Radeon Graphics (radeonsi, renoir, LLVM 15.0.7, DRM 3.54)", kAccelerated},
      {"NVIDIA GeForce RTX 3080/PCIe/SSE2", kAccelerated},
      {"NV134", kAccelerated},
      {"Mali-G52 (Panfrost)", kAccelerated},
      {"V3D 4.2", kAccelerated},
      {"virgl (Intel(R) Iris(R) Xe Graphics)", kAccelerated},
      {"SVGA3D; build: RELEASE;  LLVM;", kAccelerated},
      {"D3D12 (NVIDIA GeForce RTX 4070)", kAccelerated},
      {"zink (Intel(R) UHD Graphics 620 (KBL GT2))", kAccelerated},
  };
  for (const RendererCase& c : cases) {
    EXPECT_EQ(renderingPathFor(c.renderer), c.expected)
        << (c.renderer ? std::string(*c.renderer) : std::string("(no GL)"));
  }
}

TEST(RenderingPath, IsSoftwareWithoutGlOnlyWhereTheMachineShowsNoGpu) {
  using Devices = std::optional<std::vector<std::string>>;
  using Names = std::vector<std::string>;
  struct Case {
    Devices drm;
    bool otherGpuDriver;
    std::optional<RenderingPath> expected;
  };
  const Case cases[] = {
      {Names{}, false, RenderingPath::Software},           // no DRM driver loaded
      {Names{"version"}, false, RenderingPath::Software},  // the class, with no device
      {Names{"card0", "card0-HDMI-A-1", "renderD128", "version"}, false, std::nullopt},
      {Names{"renderD129"}, false, std::nullopt},
      {Names{"card0", "card0-Virtual-1"}, false, std::nullopt},  // a frame buffer, or not
      {Names{}, true, std::nullopt},                             // NVIDIA's or Mali's own driver
      {std::nullopt, false, std::nullopt},                       // no sysfs to tell
  };
  for (const Case& c : cases) {
    EXPECT_EQ(renderingPathForDevices(c.drm, c.otherGpuDriver), c.expected)
        << (c.drm ? c.drm->size() : 99) << " devices, other driver " << c.otherGpuDriver;
  }
}

TEST(RenderingPath, SetsTheToolkitsRendererAndTheWebProcessesGlOnlyOnTheSoftwarePath) {
  using Settings = std::vector<std::pair<std::string_view, std::string_view>>;
  struct Case {
    RenderingPath path;
    ToolkitVersion gtk;
    Settings expected;
  };
  // GTK turns its GL off by GDK_DEBUG up to 4.15.5 and by GDK_DISABLE from 4.15.6 on, where
  // GDK_DEBUG no longer knows the word.
  const auto softwareWith = [](std::string_view name, std::string_view value) {
    return Settings{
        {"GSK_RENDERER", "cairo"}, {name, value}, {"WEBKIT_DISABLE_DMABUF_RENDERER", "1"}};
  };
  const Case cases[] = {
      {RenderingPath::Software, {4, 8, 3}, softwareWith("GDK_DEBUG", "gl-disable")},  // Debian 12
      {RenderingPath::Software, {4, 14, 5}, softwareWith("GDK_DEBUG", "gl-disable")},
      {RenderingPath::Software, {4, 15, 5}, softwareWith("GDK_DEBUG", "gl-disable")},
      {RenderingPath::Software, {4, 15, 6}, softwareWith("GDK_DISABLE", "gl")},
      {RenderingPath::Software, {4, 16, 0}, softwareWith("GDK_DISABLE", "gl")},
      {RenderingPath::Software, {4, 18, 6}, softwareWith("GDK_DISABLE", "gl")},  // Debian 13
      {RenderingPath::Software, {5, 0, 0}, softwareWith("GDK_DISABLE", "gl")},
      {RenderingPath::Accelerated, {4, 8, 3}, {}},
      {RenderingPath::Accelerated, {4, 18, 6}, {}},
  };
  for (const Case& c : cases) {
    Settings got;
    for (const EnvironmentSetting& s : startupEnvironmentFor(c.path, c.gtk))
      got.emplace_back(s.name, s.value);
    EXPECT_EQ(got, c.expected) << "GTK " << c.gtk.major << "." << c.gtk.minor << "." << c.gtk.micro;
  }
}

struct AllocatorCase {
  RenderingPath path;
  std::optional<std::string_view> tunables;
  bool tuned;
};

TEST(RenderingPath, TunesTheAllocatorOnTheSoftwarePathUnlessTheUserDid) {
  constexpr auto kSoftware = RenderingPath::Software;
  const AllocatorCase cases[] = {
      {kSoftware, std::nullopt, true},
      {kSoftware, "", true},
      // Tunables of other parts of glibc leave the allocator to us.
      {kSoftware, "glibc.rtld.nns=8", true},
      {kSoftware, "glibc.cpu.hwcaps=-AVX512F", true},
      // Any allocator setting of the user's wins, wherever it stands in the list.
      {kSoftware, "glibc.malloc.trim_threshold=268435456", false},
      {kSoftware, "glibc.cpu.hwcaps=-AVX512F:glibc.malloc.arena_max=2", false},
      {kSoftware, "glibc.malloc.mmap_threshold=1048576:glibc.malloc.trim_threshold=0", false},
      // A GPU draws: nothing to tune.
      {RenderingPath::Accelerated, std::nullopt, false},
      {RenderingPath::Accelerated, "glibc.rtld.nns=8", false},
  };
  for (const AllocatorCase& c : cases) {
    const auto tuning = allocatorTuningFor(c.path, c.tunables);
    EXPECT_EQ(tuning.has_value(), c.tuned) << (c.tunables ? *c.tunables : "(unset)");
    if (tuning) {
      // glibc refuses an mmap threshold above 32 MiB on 64-bit systems (and ignores it).
      EXPECT_LE(tuning->mmapThreshold, std::size_t{32} << 20);
      EXPECT_GE(tuning->trimThreshold, tuning->mmapThreshold);
    }
  }
}

}  // namespace
}  // namespace korvinel::tests
