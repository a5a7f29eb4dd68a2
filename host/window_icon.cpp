/*
 * Turns blue-green-red-alpha pixels into red-green-blue-alpha inside its own copy, taking the
 * alpha from the mask first where the colour pixels carry none.
 */
#include "window_icon.h"

#include <algorithm>
#include <utility>

namespace korvinel {

std::optional<std::vector<std::uint8_t>> convertIconPixels(
    std::vector<std::uint8_t> bgra,
    const std::function<std::optional<std::vector<std::uint8_t>>()>& readMask) {
  // With 5 bytes, the swap below would reach index 6 at i = 4.
  if (bgra.size() % 4 != 0) return std::nullopt;
  bool anyAlpha = false;
  for (std::size_t i = 3; i < bgra.size(); i += 4) {
    if (bgra[i] != 0) {
      anyAlpha = true;
      break;
    }
  }
  // An icon drawn without an alpha channel marks its transparent pixels in the mask instead.
  if (!anyAlpha) {
    const std::optional<std::vector<std::uint8_t>> mask = readMask();
    if (!mask) return std::nullopt;
    // Pixels beyond a shorter mask keep alpha 0.
    const std::size_t shared = std::min(bgra.size(), mask->size()) / 4;
    for (std::size_t pixel = 0; pixel < shared; ++pixel) {
      bgra[pixel * 4 + 3] = (*mask)[pixel * 4] == 0 ? 255 : 0;
    }
  }
  for (std::size_t i = 0; i < bgra.size(); i += 4) std::swap(bgra[i], bgra[i + 2]);
  return bgra;
}

}  // namespace korvinel
