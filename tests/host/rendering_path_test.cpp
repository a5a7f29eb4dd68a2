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

TEST(RenderingPath, SetsTheToolkitsRendererOnlyOnTheSoftwarePath) {
  struct Case {
    RenderingPath path;
    std::vector<std::pair<std::string_view, std::string_view>> expected;
  };
  const Case cases[] = {
      {RenderingPath::Software, {{"GSK_RENDERER", "cairo"}}},
      {RenderingPath::Accelerated, {}},
  };
  for (const Case& c : cases) {
    std::vector<std::pair<std::string_view, std::string_view>> got;
    for (const EnvironmentSetting& s : startupEnvironmentFor(c.path))
      got.emplace_back(s.name, s.value);
    EXPECT_EQ(got, c.expected);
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

TEST(RenderingPath, NamesTheVariablesThatCanChangeTheRenderer) {
  const std::pair<std::string_view, bool> cases[] = {
      {"LIBGL_ALWAYS_SOFTWARE", true},
      {"MESA_LOADER_DRIVER_OVERRIDE", true},
      {"GALLIUM_DRIVER", true},
      {"__GLX_VENDOR_LIBRARY_NAME", true},
      {"__EGL_VENDOR_LIBRARY_FILENAMES", true},
      {"GDK_BACKEND", true},
      {"GSK_RENDERER", true},
      {"LD_LIBRARY_PATH", true},
      {"DISPLAY", true},
      {"WAYLAND_DISPLAY", true},
      // Mesa's driver options go by their own lower-case names.
      {"force_gl_renderer", true},
      {"vblank_mode", true},
      // A session's own variables change from login to login and say nothing about GL.
      {"HOME", false},
      {"PATH", false},
      {"SSH_AUTH_SOCK", false},
      {"XDG_SESSION_ID", false},
      {"DBUS_SESSION_BUS_ADDRESS", false},
      {"", false},
  };
  for (const auto& [name, affects] : cases) EXPECT_EQ(affectsGlRenderer(name), affects) << name;
}

TEST(RenderingPath, SetupChangesWithWhatTheRendererDependsOnOnly) {
  const std::vector<std::string_view> environment = {"HOME=/home/a", "DISPLAY=:0",
                                                     "LIBGL_ALWAYS_SOFTWARE=1", "PATH=/usr/bin"};
  const std::vector<std::string> devices = {"/dev/dri/card0 57856", "/dev/dri/renderD128 57984"};
  const std::string setup = renderingSetup(environment, devices, "1700000000.5 41000");

  // Order and unrelated variables do not matter.
  EXPECT_EQ(renderingSetup({"PATH=/bin", "LIBGL_ALWAYS_SOFTWARE=1", "DISPLAY=:0", "HOME=/root"},
                           {devices[1], devices[0]}, "1700000000.5 41000"),
            setup);
  // Each of these does.
  const std::string changed[] = {
      renderingSetup({"DISPLAY=:1", "LIBGL_ALWAYS_SOFTWARE=1"}, devices, "1700000000.5 41000"),
      renderingSetup({"DISPLAY=:0"}, devices, "1700000000.5 41000"),
      renderingSetup({"DISPLAY=:0", "LIBGL_ALWAYS_SOFTWARE=1", "force_gl_renderer=GPU"}, devices,
                     "1700000000.5 41000"),
      renderingSetup(environment, {devices[0]}, "1700000000.5 41000"),
      renderingSetup(environment, {}, "1700000000.5 41000"),
      renderingSetup(environment, devices, "1700000900.1 41200"),
  };
  for (const std::string& other : changed) EXPECT_NE(other, setup);
}

TEST(RenderingPath, RemembersAPathForTheSetupItWasFoundOn) {
  for (RenderingPath path : {RenderingPath::Software, RenderingPath::Accelerated}) {
    const std::string record = rememberedPathRecord(path, "d1");
    EXPECT_EQ(rememberedPath(record, "d1"), path);
    EXPECT_EQ(rememberedPath(record, "d2"), std::nullopt);
    EXPECT_EQ(rememberedPath(record, ""), std::nullopt);
  }
  // Anything else in the file counts as nothing remembered.
  const std::string_view foreign[] = {"", "software\nd1\n", "korvinel rendering path 1\nfast\nd1\n",
                                      "korvinel rendering path 1\nsoftware\nd1"};
  for (std::string_view record : foreign) EXPECT_EQ(rememberedPath(record, "d1"), std::nullopt);
}

}  // namespace
}  // namespace korvinel::tests
