#pragma once
// PNG encoding of icon pixels through libpng, with fixed settings so that the same pixels always
// give the same bytes: no time chunk, one compression level, one filter choice.

#include <cstdint>
#include <vector>

#include "icon_picture.h"
#include "result.h"

namespace korvinel::iconmaker {

// An 8-bit RGBA PNG of the image, tagged as sRGB.
Result<std::vector<std::uint8_t>> encodePng(const IconImage& image);

}  // namespace korvinel::iconmaker
