#include "icon_picture.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <utility>

namespace korvinel::iconmaker {
namespace {

// Proportions of the picture, as fractions of the side unless noted.
constexpr double kCornerRadius = 54.0 / 256.0;
constexpr double kLetterHeight = 0.36;
constexpr double kLetterWidth = 0.28;
constexpr double kStemWidth = 0.085;
// Diagonal strokes look heavier than a vertical one of the same thickness, so they are a little
// thinner across; the leg carries more weight than the arm, as in most heavy faces.
constexpr double kArmThickness = 0.90;  // of the stem width
constexpr double kLegThickness = 0.98;  // of the stem width
// Where the arm's lower edge meets the stem, from the top, as a fraction of the letter height.
constexpr double kArmJoin = 0.66;
// Where the leg's right edge leaves the arm's lower edge, as a fraction of that edge's length
// from the stem.
constexpr double kLegJoin = 0.40;

constexpr std::array<std::uint8_t, 3> kBrandRed = {0xE1, 0x1D, 0x48};

// Coverage is measured on a 16 × 16 grid of samples inside each pixel: 256 levels, which is as
// fine as an 8-bit alpha can show.
constexpr int kGrid = 16;
constexpr int kSamples = kGrid * kGrid;

struct Point {
  double x;
  double y;
};

// The closed half-plane a·x + b·y + c ≥ 0.
struct HalfPlane {
  double a;
  double b;
  double c;

  bool contains(Point p) const { return a * p.x + b * p.y + c >= 0.0; }
};

// The half-plane bounded by the line through `p` along `d` that holds `inside`.
HalfPlane sideOf(Point p, Point d, Point inside) {
  HalfPlane h{-d.y, d.x, d.y * p.x - d.x * p.y};
  if (!h.contains(inside)) h = {-h.a, -h.b, -h.c};
  return h;
}

// A convex piece of the letter: the points inside every one of its half-planes.
struct ConvexPiece {
  std::array<HalfPlane, 5> planes;
  int count = 0;

  void add(HalfPlane h) { planes[count++] = h; }
  bool contains(Point p) const {
    for (int i = 0; i < count; ++i) {
      if (!planes[i].contains(p)) return false;
    }
    return true;
  }
};

Point offsetAlong(Point p, Point normal, double distance) {
  const double length = std::hypot(normal.x, normal.y);
  return {p.x + normal.x / length * distance, p.y + normal.y / length * distance};
}

struct Letter {
  std::array<ConvexPiece, 3> pieces;  // stem, arm, leg
  int left;
  int top;
  int right;
  int bottom;

  bool contains(Point p) const {
    return pieces[0].contains(p) || pieces[1].contains(p) || pieces[2].contains(p);
  }
};

// Where the letter sits and how heavy its strokes are, in pixels; the joins are fractions as
// for kArmJoin and kLegJoin.
struct LetterMetrics {
  int top;
  int bottom;
  int stemLeft;
  int stemWidth;
  double right;
  double armThickness;
  double legThickness;
  double armJoin;
  double legJoin;
};

// At 16, 24 and 32 pixels the letter is a handful of pixels across, and proportions alone put
// its edges between pixels. These sizes are fitted to the grid by hand: at 16 the letter is 6 by 6
// with a 2-pixel stem and 45° strokes, a little wider than the proportions say, because a
// narrower "K" leaves no room between its strokes.
constexpr std::array<std::pair<unsigned, LetterMetrics>, 3> kFittedMetrics = {{
    {16, {5, 11, 5, 2, 11.0, 1.414, 1.414, 0.6667, 0.25}},
    {24, {8, 16, 9, 2, 16.0, 1.9, 2.0, 0.625, 0.35}},
    {32, {10, 22, 12, 3, 21.0, 2.55, 2.75, 0.64, 0.37}},
}};

// The stem, the letter's top and bottom and the arm's and leg's outer corners sit on whole pixels,
// so the vertical stroke and the horizontal cuts stay sharp.
LetterMetrics letterMetrics(unsigned side) {
  for (const auto& [fittedSide, metrics] : kFittedMetrics) {
    if (fittedSide == side) return metrics;
  }
  const double s = side;
  LetterMetrics m{};
  m.top = static_cast<int>(std::lround((s - kLetterHeight * s) / 2.0));
  m.bottom = static_cast<int>(side) - m.top;
  m.stemLeft = static_cast<int>(std::lround((s - kLetterWidth * s) / 2.0));
  m.stemWidth = std::max(1, static_cast<int>(std::lround(kStemWidth * s)));
  m.right = static_cast<double>(std::lround(m.stemLeft + kLetterWidth * s));
  m.armThickness = kArmThickness * m.stemWidth;
  m.legThickness = kLegThickness * m.stemWidth;
  m.armJoin = kArmJoin;
  m.legJoin = kLegJoin;
  return m;
}

// The "K" for a given side.
Letter buildLetter(unsigned side) {
  const LetterMetrics m = letterMetrics(side);
  const double top = m.top;
  const double bottom = m.bottom;
  const double height = bottom - top;
  const double left = m.stemLeft;
  const double stemRight = m.stemLeft + m.stemWidth;
  const double right = m.right;

  Letter letter{};
  letter.left = m.stemLeft;
  letter.top = m.top;
  letter.right = static_cast<int>(std::ceil(right));
  letter.bottom = m.bottom;

  ConvexPiece& stem = letter.pieces[0];
  stem.add({1, 0, -left});
  stem.add({-1, 0, stemRight});
  stem.add({0, 1, -top});
  stem.add({0, -1, bottom});

  // The arm runs from the stem up to the top right corner; its lower edge ends in that corner.
  const Point armCorner{right, top};
  const Point armJoin{stemRight, top + m.armJoin * height};
  const Point armDir{armCorner.x - armJoin.x, armCorner.y - armJoin.y};
  const Point armUpperJoin = offsetAlong(armJoin, {armDir.y, -armDir.x}, m.armThickness);
  ConvexPiece& arm = letter.pieces[1];
  arm.add({1, 0, -left});
  arm.add({0, 1, -top});
  arm.add({0, -1, bottom});
  arm.add(sideOf(armJoin, armDir, armUpperJoin));
  arm.add(sideOf(armUpperJoin, armDir, armJoin));

  // The leg leaves the arm's lower edge and runs down to the bottom right corner; the arm covers
  // everything above that edge, so the leg is cut by it.
  const Point legCorner{right, bottom};
  const Point legJoin{armJoin.x + m.legJoin * armDir.x, armJoin.y + m.legJoin * armDir.y};
  const Point legDir{legCorner.x - legJoin.x, legCorner.y - legJoin.y};
  const Point legInnerJoin = offsetAlong(legJoin, {-legDir.y, legDir.x}, m.legThickness);
  ConvexPiece& leg = letter.pieces[2];
  leg.add({1, 0, -left});
  leg.add({0, -1, bottom});
  leg.add(sideOf(legJoin, legDir, legInnerJoin));
  leg.add(sideOf(legInnerJoin, legDir, legJoin));
  leg.add(sideOf(armJoin, armDir, legCorner));
  return letter;
}

// Blending happens in linear light, so the letter's edges keep their weight against the red.
double toLinear(std::uint8_t v) {
  const double c = v / 255.0;
  return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

std::uint8_t toSrgb8(double linear) {
  const double c =
      linear <= 0.0031308 ? linear * 12.92 : 1.055 * std::pow(linear, 1.0 / 2.4) - 0.055;
  return static_cast<std::uint8_t>(std::clamp(std::lround(c * 255.0), 0L, 255L));
}

// Colours of a fully opaque pixel, indexed by how many of its samples the letter covers.
using Shade = std::array<std::uint8_t, 3>;
std::array<Shade, kSamples + 1> letterShades() {
  std::array<Shade, kSamples + 1> shades{};
  for (int n = 0; n <= kSamples; ++n) {
    const double t = static_cast<double>(n) / kSamples;
    for (int ch = 0; ch < 3; ++ch) {
      shades[n][ch] = toSrgb8(toLinear(kBrandRed[ch]) * (1.0 - t) + t);
    }
  }
  shades[0] = kBrandRed;
  shades[kSamples] = {255, 255, 255};
  return shades;
}

double sampleOffset(int i) { return (i + 0.5) / kGrid; }

}  // namespace

Result<IconImage> drawIcon(unsigned side) {
  if (side < kMinIconSide || side > kMaxIconSide) {
    return Error{"icon side " + std::to_string(side) + " is outside " +
                 std::to_string(kMinIconSide) + ".." + std::to_string(kMaxIconSide)};
  }
  const double s = side;
  const double radius = kCornerRadius * s;
  const Letter letter = buildLetter(side);
  static const std::array<Shade, kSamples + 1> shades = letterShades();

  IconImage image{side, std::vector<std::uint8_t>(std::size_t{side} * side * 4)};
  for (unsigned y = 0; y < side; ++y) {
    for (unsigned x = 0; x < side; ++x) {
      // Outside the four corner squares the rounded square covers the pixel whole.
      int background = kSamples;
      const bool nearCornerX = x < radius || x + 1 > s - radius;
      const bool nearCornerY = y < radius || y + 1 > s - radius;
      if (nearCornerX && nearCornerY) {
        background = 0;
        for (int j = 0; j < kGrid; ++j) {
          for (int i = 0; i < kGrid; ++i) {
            const double px = x + sampleOffset(i);
            const double py = y + sampleOffset(j);
            const double qx = std::max({radius - px, px - (s - radius), 0.0});
            const double qy = std::max({radius - py, py - (s - radius), 0.0});
            if (qx * qx + qy * qy <= radius * radius) ++background;
          }
        }
      }

      int ink = 0;
      if (static_cast<int>(x) >= letter.left && static_cast<int>(x) < letter.right &&
          static_cast<int>(y) >= letter.top && static_cast<int>(y) < letter.bottom) {
        for (int j = 0; j < kGrid; ++j) {
          for (int i = 0; i < kGrid; ++i) {
            if (letter.contains({x + sampleOffset(i), y + sampleOffset(j)})) ++ink;
          }
        }
      }

      std::uint8_t* px = &image.rgba[(std::size_t{y} * side + x) * 4];
      const Shade& shade = shades[ink];
      px[0] = shade[0];
      px[1] = shade[1];
      px[2] = shade[2];
      px[3] = static_cast<std::uint8_t>((background * 255 + kSamples / 2) / kSamples);
    }
  }
  return image;
}

}  // namespace korvinel::iconmaker
