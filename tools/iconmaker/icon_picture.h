#pragma once
// The application icon as pixels: a rounded #E11D48 square filling the image with a heavy white
// "K" centred on it. The letter is built from a stem and two diagonal strokes, so no font is
// needed, and every size is drawn afresh rather than scaled so that small sizes stay crisp.

#include <cstdint>
#include <vector>

#include "result.h"

namespace korvinel::iconmaker {

inline constexpr unsigned kMinIconSide = 16;
inline constexpr unsigned kMaxIconSide = 1024;

// Straight (not premultiplied) 8-bit red, green, blue, alpha; rows top to bottom, no gaps.
struct IconImage {
  unsigned side = 0;
  std::vector<std::uint8_t> rgba;
};

// Draws the icon `side` pixels square; fails for a side outside [kMinIconSide, kMaxIconSide].
Result<IconImage> drawIcon(unsigned side);

}  // namespace korvinel::iconmaker
