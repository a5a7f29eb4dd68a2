// The default window icon: read from the executable's own icon group with GDI, its alpha
// rule and channel order left to the core's pixel conversion.

#include "icon.h"

#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include "../../platform.h"

namespace korvinel::win32 {

namespace {

// Pixels of a bitmap as 32-bit blue, green, red, alpha, rows from the top.
std::optional<std::vector<std::uint8_t>> readBitmapPixels(HBITMAP bitmap, int width, int height) {
  // Both factors are widened to 64 bits first, so the product cannot overflow int. The check after
  // it keeps four bytes per pixel within size_t: with a 32-bit size_t the limit is 1,073,741,823
  // pixels.
  const auto pixelCount = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height);
  if (pixelCount > std::numeric_limits<std::size_t>::max() / 4) return std::nullopt;

  ScreenDc screen;
  if (!screen) return std::nullopt;
  UniqueMemoryDc memory(CreateCompatibleDC(screen.get()));
  if (!memory) return std::nullopt;

  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = width;
  // A negative height asks GDI for top-down rows; a positive one would deliver the picture upside
  // down.
  info.bmiHeader.biHeight = -height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;

  // At 32 bits per pixel a row is DWORD-aligned by itself, so no padding is added: 32 x 32 needs
  // exactly 4096 bytes.
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(pixelCount) * 4);
  // GetDIBits converts from the bitmap's own format, so this serves both the colour bitmap and the
  // 1-bit mask.
  const int lines = GetDIBits(memory.get(), bitmap, 0, static_cast<UINT>(height), pixels.data(),
                              &info, DIB_RGB_COLORS);
  if (lines != height) return std::nullopt;
  return pixels;
}

}  // namespace

// A size of 0 must not reach LoadImageW, which would then use the resource's own size and no
// longer match the buffers.
int largeIconSide(int metric) { return metric < 1 ? 32 : metric; }

Result<WindowIcon> readIconResource(HMODULE module, int width, int height) {
  if (!module) return Error{"no module handle"};
  // Loaded without LR_SHARED, so the handle is owned here and may be destroyed.
  UniqueIcon icon(static_cast<HICON>(
      LoadImageW(module, MAKEINTRESOURCEW(kAppIconId), IMAGE_ICON, width, height, 0)));
  if (!icon) return Error{"icon resource 32512 cannot be loaded"};

  ICONINFO parts{};
  if (!GetIconInfo(icon.get(), &parts)) return Error{"GetIconInfo failed"};
  // GetIconInfo creates new bitmaps that the caller must delete, so both are owned before the
  // first return that follows.
  const UniqueBitmap colour(parts.hbmColor);
  const UniqueBitmap mask(parts.hbmMask);
  if (!colour) return Error{"monochrome icons are not supported"};

  auto bgra = readBitmapPixels(colour.get(), width, height);
  if (!bgra) return Error{"the icon's colour bitmap cannot be read"};
  // The mask is read only if the conversion calls this function. A missing mask and a failed read
  // both give nullopt.
  auto rgba = convertIconPixels(std::move(*bgra), [&] {
    return mask ? readBitmapPixels(mask.get(), width, height) : std::nullopt;
  });
  if (!rgba) return Error{"the icon's mask bitmap cannot be read"};
  return WindowIcon{std::move(*rgba), static_cast<std::uint32_t>(width),
                    static_cast<std::uint32_t>(height)};
}

UniqueIcon createIconFromPixels(const WindowIcon& icon) {
  const int width = static_cast<int>(icon.width);
  const int height = static_cast<int>(icon.height);
  // A side above INT_MAX turns negative in the cast and is refused here. The size check is what
  // lets the copy loop index rgba without bounds checks.
  if (width <= 0 || height <= 0 ||
      icon.rgba.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4)
    return nullptr;

  BITMAPV5HEADER header{};
  header.bV5Size = sizeof(header);
  header.bV5Width = width;
  header.bV5Height = -height;
  header.bV5Planes = 1;
  header.bV5BitCount = 32;
  header.bV5Compression = BI_BITFIELDS;
  header.bV5RedMask = 0x00FF0000;
  header.bV5GreenMask = 0x0000FF00;
  header.bV5BlueMask = 0x000000FF;
  header.bV5AlphaMask = 0xFF000000;

  ScreenDc screen;
  if (!screen) return nullptr;
  void* bits = nullptr;
  // The memory behind bits belongs to the bitmap and is valid only while colour lives.
  UniqueBitmap colour(CreateDIBSection(screen.get(), reinterpret_cast<BITMAPINFO*>(&header),
                                       DIB_RGB_COLORS, &bits, nullptr, 0));
  if (!colour || !bits) return nullptr;

  // Monochrome mask rows are padded to 16 bits; a set bit marks a transparent pixel for
  // whoever draws the icon without its alpha channel.
  const int maskStride = ((width + 15) / 16) * 2;
  // A width of 20 gives ((20 + 15) / 16) * 2 = 4 bytes per row. Zeroed bits mean opaque.
  std::vector<std::uint8_t> maskBits(static_cast<std::size_t>(maskStride) * height, 0);
  auto* out = static_cast<std::uint8_t*>(bits);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const std::size_t at = (static_cast<std::size_t>(y) * width + x) * 4;
      out[at + 0] = icon.rgba[at + 2];
      out[at + 1] = icon.rgba[at + 1];
      out[at + 2] = icon.rgba[at + 0];
      out[at + 3] = icon.rgba[at + 3];
      // The leftmost pixel is the highest bit: x = 10 lands in byte 1 with 0x80 >> 2 = 0x20.
      if (icon.rgba[at + 3] == 0)
        maskBits[static_cast<std::size_t>(y) * maskStride + x / 8] |=
            static_cast<std::uint8_t>(0x80 >> (x % 8));
    }
  }
  UniqueBitmap mask(CreateBitmap(width, height, 1, 1, maskBits.data()));
  if (!mask) return nullptr;

  ICONINFO parts{};
  parts.fIcon = TRUE;
  parts.hbmColor = colour.get();
  parts.hbmMask = mask.get();
  // CreateIconIndirect copies both bitmaps, so colour and mask can be freed on return.
  return UniqueIcon(CreateIconIndirect(&parts));
}

}  // namespace korvinel::win32

namespace korvinel::platform {

std::optional<WindowIcon> loadDefaultWindowIcon() {
  const int width = win32::largeIconSide(GetSystemMetrics(SM_CXICON));
  const int height = win32::largeIconSide(GetSystemMetrics(SM_CYICON));
  auto icon = win32::readIconResource(GetModuleHandleW(nullptr), width, height);
  // Any failure only leaves the window with the system's default icon.
  if (!icon) return std::nullopt;
  return std::move(icon).value();
}

}  // namespace korvinel::platform
