// The icon loading of the Windows backend against icon fixtures of our own, run under Wine.
//   icon_check <fixture-folder>
// Prints one line per case and exits with 1 when any case fails.

#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "common/check.h"
#include "platform/win32/icon.h"

namespace {

using korvinel::WindowIcon;
using korvinel::win32::readIconResource;

// Side of each test icon in pixels, used both as the size asked of readIconResource and as the
// size expected back. One RGBA image is therefore 32 * 32 * 4 = 4096 bytes.
constexpr int kSide = 32;

// The same rules as make_fixture_icons.py.
struct Rgb {
  std::uint8_t r, g, b;
};
// For x and y from 0 to 31 no channel wraps: red and green reach at most 8 * 31 = 248, blue at
// most 199. Pixel (3,5) is 24, 40, 115. Red names the column and green the row, so a flipped,
// shifted or channel-swapped image cannot match.
Rgb colour(int x, int y) {
  return {static_cast<std::uint8_t>(8 * x), static_cast<std::uint8_t>(8 * y),
          static_cast<std::uint8_t>(100 + (x * y) % 100)};
}

// A check whose problem, if any, is told after its name.
void report(const std::string& name, const std::string& problem) {
  // An empty problem is the pass.
  korvinel::tests::check(problem.empty(), problem.empty() ? name : name + ": " + problem);
}

// The first pixel whose RGBA differs from expected(x, y), or nothing.
std::string comparePixels(const WindowIcon& icon,
                          const std::function<std::uint32_t(int, int)>& expected) {
  // The size comes first because the loop below indexes rgba by kSide and would read past the end
  // of a smaller icon.
  if (icon.width != kSide || icon.height != kSide)
    return "size " + std::to_string(icon.width) + "x" + std::to_string(icon.height);
  for (int y = 0; y < kSide; ++y) {
    for (int x = 0; x < kSide; ++x) {
      // Rows run top to bottom without padding, four bytes a pixel: (1,2) starts at byte (2 * 32 +
      // 1) * 4 = 260.
      const std::uint8_t* p = &icon.rgba[(static_cast<std::size_t>(y) * kSide + x) * 4];
      // Packed with red in the top byte, as rgba() does, so one comparison covers colour and
      // alpha. Opaque (3,5) is 182873FF.
      const std::uint32_t got = (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) |
                                (std::uint32_t{p[2]} << 8) | p[3];
      if (got != expected(x, y)) {
        char text[96];
        std::snprintf(text, sizeof text, "pixel (%d,%d) is %08X, expected %08X", x, y,
                      static_cast<unsigned>(got), static_cast<unsigned>(expected(x, y)));
        return text;
      }
    }
  }
  return {};
}

std::uint32_t rgba(Rgb c, std::uint8_t alpha) {
  return (std::uint32_t{c.r} << 24) | (std::uint32_t{c.g} << 16) | (std::uint32_t{c.b} << 8) |
         alpha;
}

// One fixture module and its expected outcome. A set pixel function means the icon must load, and
// error is then not looked at.
struct Case {
  const char* name;
  const wchar_t* module;
  // Empty when the icon is expected absent; then error is the expected failure text.
  std::function<std::uint32_t(int, int)> pixel;
  const char* error;
};

void runCase(const std::wstring& folder, const Case& c) {
  const std::wstring path = folder + L"\\" + c.module;
  // Mapped as data, the module runs no code and resolves no imports; only its resources are
  // reached.
  HMODULE module = LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  if (!module) {
    report(c.name, "cannot load the fixture module");
    return;
  }
  auto icon = readIconResource(module, kSide, kSide);
  // The module goes before the result is examined, so the pixels or error text must not point into
  // it.
  FreeLibrary(module);
  if (c.pixel) {
    report(c.name, icon ? comparePixels(icon.value(), c.pixel) : "absent: " + icon.error());
  } else {
    // A refusal passes only with exactly the expected text; a loaded icon or another error is a
    // failure.
    report(c.name, icon                      ? "loaded, expected absent"
                   : icon.error() == c.error ? ""
                                             : "error \"" + icon.error() + "\"");
  }
}

void checkLargeIconSide() {
  struct Row {
    int metric, side;
  };
  // The rows sit on both sides of the limit: -5 and 0 fall back to 32, while 1 is the first value
  // passed through and 48 shows that larger ones are not capped at 32.
  const Row rows[] = {{-5, 32}, {0, 32}, {1, 1}, {32, 32}, {48, 48}};
  std::string problem;
  for (const Row& row : rows) {
    if (korvinel::win32::largeIconSide(row.metric) != row.side)
      problem += "metric " + std::to_string(row.metric) + " gives " +
                 std::to_string(korvinel::win32::largeIconSide(row.metric)) + "; ";
  }
  report("large icon side, below 1 becomes 32", problem);
}

// Pixels made into an icon handle come back unchanged from GetIconInfo, with the mask set
// exactly where alpha is 0.
void checkIconFromPixels() {
  WindowIcon icon;
  icon.width = icon.height = kSide;
  icon.rgba.resize(kSide * kSide * 4);
  for (int y = 0; y < kSide; ++y)
    for (int x = 0; x < kSide; ++x) {
      const Rgb c = colour(x, y);
      std::uint8_t* p = &icon.rgba[(static_cast<std::size_t>(y) * kSide + x) * 4];
      p[0] = c.r, p[1] = c.g, p[2] = c.b;
      // The four left columns are transparent but keep their colours, so the comparison below also
      // notices colour lost where alpha is 0.
      p[3] = static_cast<std::uint8_t>(x < 4 ? 0 : 255);
    }
  auto handle = korvinel::win32::createIconFromPixels(icon);
  if (!handle) return report("icon from pixels", "no icon handle");

  // GetIconInfo hands out new bitmaps that belong to the caller, hence the two DeleteObject calls;
  // the icon itself stays with handle.
  ICONINFO parts{};
  GetIconInfo(handle.get(), &parts);
  BITMAPINFO info{};
  // The negative height asks for rows from the top, so byte i in these buffers belongs to the same
  // pixel as byte i in icon.rgba. The mask is read in this 32-bit format too: a set mask bit
  // becomes white, a clear one 0.
  info.bmiHeader = {sizeof(BITMAPINFOHEADER), kSide, -kSide, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  std::vector<std::uint8_t> colourBits(kSide * kSide * 4), maskBits(kSide * kSide * 4);
  HDC dc = CreateCompatibleDC(nullptr);
  GetDIBits(dc, parts.hbmColor, 0, kSide, colourBits.data(), &info, DIB_RGB_COLORS);
  GetDIBits(dc, parts.hbmMask, 0, kSide, maskBits.data(), &info, DIB_RGB_COLORS);
  DeleteDC(dc);
  DeleteObject(parts.hbmColor);
  DeleteObject(parts.hbmMask);

  std::string problem;
  for (std::size_t i = 0; i < colourBits.size() && problem.empty(); i += 4) {
    const std::uint8_t* want = &icon.rgba[i];
    const bool transparent = want[3] == 0;
    // GDI stores blue, green, red, alpha, so bytes 0 and 2 are compared crosswise. The loop ends
    // at the first difference; pixel number 35 would be (3,1).
    if (colourBits[i] != want[2] || colourBits[i + 1] != want[1] || colourBits[i + 2] != want[0] ||
        colourBits[i + 3] != want[3])
      problem = "colour differs at pixel " + std::to_string(i / 4);
    else if ((maskBits[i] != 0) != transparent)
      problem = "mask differs at pixel " + std::to_string(i / 4);
  }
  report("icon from pixels", problem);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: icon_check <fixture-folder>\n");
    return 2;
  }
  const std::wstring folder = argv[1];
  // The lambdas restate the fixtures' alpha rules. In the first, (1,2) gives 5 % 5 = 0 and must be
  // transparent with its colour kept, while (0,1) gives 2 and must be opaque.
  const Case cases[] = {
      {"colour without alpha takes alpha from the mask", L"fixture_alpha_mask.dll",
       [](int x, int y) { return rgba(colour(x, y), (x + 2 * y) % 5 == 0 ? 0 : 255); }, ""},
      {"colour with alpha keeps it and ignores the mask", L"fixture_alpha_kept.dll",
       [](int x, int y) {
         // Alpha takes many values between the extremes, such as 372 % 256 = 116 at (31,31), which
         // a one-bit mask could not produce.
         return rgba(colour(x, y), static_cast<std::uint8_t>((9 * x + 3 * y) % 256));
       },
       ""},
      {"monochrome icon is refused", L"fixture_monochrome.dll", nullptr,
       "monochrome icons are not supported"},
      {"module without icon group 32512", L"fixture_no_icon.dll", nullptr,
       "icon resource 32512 cannot be loaded"},
  };
  // A failed case does not stop the others; verdict() is asked only after the last check.
  for (const Case& c : cases) runCase(folder, c);
  checkLargeIconSide();
  checkIconFromPixels();
  std::fflush(stdout);
  return korvinel::tests::verdict();
}
