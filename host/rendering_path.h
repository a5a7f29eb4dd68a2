#pragma once
// Which way a web view draws, chosen from the OpenGL renderer the display reports, and what the
// program sets for itself at start-up on each path (environment, allocator).
//
// Where GL is a software rasteriser (virtual machines, remote desktops, servers without a GPU)
// or missing, the engine's accelerated compositing renders every frame on the CPU through GL
// and costs far more than it gives; drawing without it is quicker and lighter. Where a GPU
// drives GL, the engine's defaults stay.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvinel {

enum class RenderingPath { Accelerated, Software };

// The path for a GL_RENDERER string; nullopt (or an empty string) means the display offers no
// usable GL at all.
RenderingPath renderingPathFor(std::optional<std::string_view> glRenderer);

// The path where the machine shows no GPU at all, asked before any GL: GL there can only be a
// software rasteriser, so the program need not load a GL driver to learn it. `drmDevices` are
// the entries of the kernel's DRM device class (nullopt: the kernel's device list cannot be
// read); `otherGpuDriver` tells whether a GPU driver outside DRM is loaded. nullopt: a GPU may
// be there, and only GL can tell.
std::optional<RenderingPath> renderingPathForDevices(
    const std::optional<std::vector<std::string>>& drmDevices, bool otherGpuDriver);

// A variable the program sets in its environment at start-up, unless the user set it already.
struct EnvironmentSetting {
  std::string_view name;
  std::string_view value;
};

// The version of the toolkit library the process runs with (not the one it was built against:
// the variables it reads are the running library's).
struct ToolkitVersion {
  unsigned major;
  unsigned minor;
  unsigned micro;
  auto operator<=>(const ToolkitVersion&) const = default;
};

// What the program puts in its environment before its first window and web view: before the
// toolkit opens the display where the path is known without GL, else once it has. Read by the
// toolkit and the engine in this process, and inherited by the engine's web processes, which
// run with the same toolkit.
std::vector<EnvironmentSetting> startupEnvironmentFor(RenderingPath path, ToolkitVersion gtk);

// What the program adds to that where the path was settled because no GPU shows.
std::vector<EnvironmentSetting> environmentWithoutGpu();

// Thresholds for the C library's allocator in the user-interface process (glibc's
// M_MMAP_THRESHOLD and M_TRIM_THRESHOLD, in bytes).
struct AllocatorTuning {
  std::size_t mmapThreshold;
  std::size_t trimThreshold;
};

// The allocator's thresholds for a path, given the user's GLIBC_TUNABLES. On the software path
// the toolkit draws every frame into surfaces of a few MiB, which the allocator would otherwise
// take from and give back to the kernel each time, paying for fresh zeroed pages on every frame.
// nullopt: leave the allocator as it is (a GPU draws, or the user tuned the allocator).
std::optional<AllocatorTuning> allocatorTuningFor(RenderingPath path,
                                                  std::optional<std::string_view> glibcTunables);

}  // namespace korvinel
