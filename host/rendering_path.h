#pragma once
// Which way a web view draws, chosen from the OpenGL renderer the display reports.
//
// Where GL is a software rasteriser (virtual machines, remote desktops, servers without a GPU)
// or missing, the engine's accelerated compositing renders every frame on the CPU through GL
// and costs far more than it gives; drawing without it is quicker and lighter. Where a GPU
// drives GL, the engine's defaults stay.

#include <optional>
#include <string_view>

namespace korvinel {

enum class RenderingPath { Accelerated, Software };

// The path for a GL_RENDERER string; nullopt (or an empty string) means the display offers no
// usable GL at all.
RenderingPath renderingPathFor(std::optional<std::string_view> glRenderer);

}  // namespace korvinel
