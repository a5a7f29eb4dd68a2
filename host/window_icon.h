#pragma once
// The window icon as the core holds it, and the conversion of the pixels a backend reads from
// an icon resource into that form.

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace korvinel {

// Pixels as red, green, blue, alpha, rows top to bottom, no gaps.
struct WindowIcon {
  std::vector<std::uint8_t> rgba;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// Turns pixels read from an icon's colour bitmap (blue, green, red, alpha) into red, green,
// blue, alpha. When every alpha byte is 0 the alpha comes from the mask: 255 where the mask
// pixel's first byte is 0, else 0; readMask is called only then, and its failure (nullopt)
// makes the whole conversion fail.
std::optional<std::vector<std::uint8_t>> convertIconPixels(
    std::vector<std::uint8_t> bgra,
    const std::function<std::optional<std::vector<std::uint8_t>>()>& readMask);

}  // namespace korvinel
