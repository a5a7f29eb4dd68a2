/*
 * Checks that convertIconPixels reorders BGRA pixels to RGBA and calls its mask reader only if no
 * pixel has any alpha, comparing both the pixels and whether the reader was called.
 */
#include <gtest/gtest.h>

#include "window_icon.h"

namespace korvinel::tests {
namespace {

// One picture with its expected outcome; an empty mask means that reading it fails, and an empty
// rgba means that the conversion gives nothing.
struct IconCase {
  const char* name;
  std::vector<std::uint8_t> bgra;
  std::optional<std::vector<std::uint8_t>> mask;
  bool maskRead;
  std::optional<std::vector<std::uint8_t>> rgba;
};

TEST(IconPixels, SwapsToRgbaTakingAlphaFromTheMaskOnlyWhenThereIsNone) {
  const IconCase cases[] = {
      {"alpha kept, mask unread",
       {10, 20, 30, 0, 40, 50, 60, 128},
       std::nullopt,
       false,
       std::vector<std::uint8_t>{30, 20, 10, 0, 60, 50, 40, 128}},
      {"no alpha: opaque where the mask is 0",
       {10, 20, 30, 0, 40, 50, 60, 0},
       std::vector<std::uint8_t>{0, 9, 9, 9, 255, 0, 0, 0},
       true,
       std::vector<std::uint8_t>{30, 20, 10, 255, 60, 50, 40, 0}},
      {"only the first mask byte counts",
       {1, 2, 3, 0, 4, 5, 6, 0},
       std::vector<std::uint8_t>{1, 0, 0, 0, 0, 255, 255, 255},
       true,
       std::vector<std::uint8_t>{3, 2, 1, 0, 6, 5, 4, 255}},
      {"short mask: pixels beyond it untouched",
       {1, 2, 3, 0, 4, 5, 6, 0},
       std::vector<std::uint8_t>{0, 0, 0, 0},
       true,
       std::vector<std::uint8_t>{3, 2, 1, 255, 6, 5, 4, 0}},
      {"no alpha and the mask cannot be read", {1, 2, 3, 0}, std::nullopt, true, std::nullopt},
      {"not whole pixels", {1, 2, 3, 4, 5}, std::nullopt, false, std::nullopt},
  };
  for (const IconCase& c : cases) {
    // Set inside the callback, so an unneeded read shows up even when the pixels are right. One
    // alpha of 128 among the pixels is enough to keep every alpha, the 0 included.
    bool maskRead = false;
    const auto rgba = convertIconPixels(c.bgra, [&] {
      maskRead = true;
      return c.mask;
    });
    EXPECT_EQ(rgba, c.rgba) << c.name;
    EXPECT_EQ(maskRead, c.maskRead) << c.name;
  }
}

}  // namespace
}  // namespace korvinel::tests
