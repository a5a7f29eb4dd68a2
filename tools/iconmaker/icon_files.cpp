/*
 * Produces the icon set in memory and then puts it on disk in two separate stages. makeIconFiles
 * gets each picture from drawIcon and encodePng through a cache keyed by side, and passes copies
 * to buildIco and buildIcns, which lay them out as container bytes. It touches no disk, so a
 * failure in drawing or packing surfaces before writeIconFiles has a list to work on. Errors
 * travel upwards as Result values, and the first one ends the stage it occurs in.
 */
#include "icon_files.h"

#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <map>
#include <system_error>

#include "icon_picture.h"
#include "png_encode.h"

namespace korvinel::iconmaker {
namespace {

// Keeps only the low 16 bits, so 0x1234 is appended as 34 12 and 65536 would come out as 0;
// callers must check the range first.
void putLe16(Bytes& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}

void putLe32(Bytes& out, std::uint32_t v) {
  putLe16(out, v & 0xFFFF);
  putLe16(out, v >> 16);
}

void putBe32(Bytes& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

// Lengths and offsets in both containers are 32-bit fields; checking against this limit first
// keeps the narrowing casts below lossless.
constexpr std::size_t kMaxContainer = std::numeric_limits<std::uint32_t>::max();

// An empty file gives an empty buffer, not an error.
Result<Bytes> readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return Error{"cannot read " + path.string()};
  Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return Error{"cannot read " + path.string()};
  return bytes;
}

}  // namespace

Result<Bytes> buildIco(const std::vector<SizedPng>& images) {
  if (images.empty() || images.size() > 0xFFFF) {
    return Error{"an icon file holds 1 to 65535 images, not " + std::to_string(images.size())};
  }
  constexpr std::size_t kDirSize = 6;
  constexpr std::size_t kEntrySize = 16;
  // Image data starts right after the directory: with six images the first offset is 6 + 16 * 6 =
  // 102.
  std::size_t offset = kDirSize + kEntrySize * images.size();
  Bytes out;
  putLe16(out, 0);  // reserved
  putLe16(out, 1);  // type: icon
  putLe16(out, static_cast<std::uint32_t>(images.size()));
  for (const SizedPng& image : images) {
    if (image.side < 1 || image.side > 256) {
      return Error{"an icon file image must be 1 to 256 pixels, not " + std::to_string(image.side)};
    }
    // At this point offset is where this image starts, so the sum is where it ends; one test
    // covers both 32-bit fields written below.
    if (offset + image.png.size() > kMaxContainer) return Error{"icon file too large"};
    const auto sideByte = static_cast<std::uint8_t>(image.side == 256 ? 0 : image.side);
    out.push_back(sideByte);  // width
    out.push_back(sideByte);  // height
    out.push_back(0);         // no palette
    out.push_back(0);         // reserved
    putLe16(out, 1);          // planes
    putLe16(out, 32);         // bits a pixel
    putLe32(out, static_cast<std::uint32_t>(image.png.size()));
    putLe32(out, static_cast<std::uint32_t>(offset));
    offset += image.png.size();
  }
  // Must follow the directory's order without padding, because the offsets above were summed on
  // that basis.
  for (const SizedPng& image : images) out.insert(out.end(), image.png.begin(), image.png.end());
  return out;
}

// The total length comes before the entries, so a first pass checks and sums them and a second one
// writes. An empty list gives a bare 8-byte header.
Result<Bytes> buildIcns(const std::vector<IcnsEntry>& entries) {
  constexpr std::size_t kHeader = 8;
  std::size_t total = kHeader;
  for (const IcnsEntry& entry : entries) {
    if (entry.type.size() != 4) {
      return Error{"an icon family type has four characters, not \"" + entry.type + "\""};
    }
    total += kHeader + entry.data.size();
    if (total > kMaxContainer) return Error{"icon family file too large"};
  }
  Bytes out;
  out.reserve(total);
  out.insert(out.end(), {'i', 'c', 'n', 's'});
  putBe32(out, static_cast<std::uint32_t>(total));
  for (const IcnsEntry& entry : entries) {
    out.insert(out.end(), entry.type.begin(), entry.type.end());
    // Counts the entry's own header too: a 100-byte PNG is recorded as 108.
    putBe32(out, static_cast<std::uint32_t>(kHeader + entry.data.size()));
    out.insert(out.end(), entry.data.begin(), entry.data.end());
  }
  return out;
}

Result<std::vector<IconFile>> makeIconFiles() {
  std::map<unsigned, Bytes> pngs;
  // Draws and encodes a side on first request only; 256, for instance, serves a loose PNG,
  // icon.ico and two icon.icns entries. The returned pointer leads into the map, whose elements
  // stay put when others are inserted, so it is valid until makeIconFiles returns.
  auto pngOf = [&pngs](unsigned side) -> Result<const Bytes*> {
    if (auto found = pngs.find(side); found != pngs.end()) return &found->second;
    Result<IconImage> image = drawIcon(side);
    if (!image) return Error{image.error()};
    Result<Bytes> png = encodePng(image.value());
    if (!png) return Error{png.error()};
    return &pngs.emplace(side, std::move(png).value()).first->second;
  };

  std::vector<IconFile> files;
  for (auto [name, side] : {std::pair{"32x32.png", 32u}, std::pair{"128x128.png", 128u},
                            std::pair{"128x128@2x.png", 256u}}) {
    Result<const Bytes*> png = pngOf(side);
    if (!png) return Error{png.error()};
    // Copied, not moved, since the cached PNG may be needed again by the containers below.
    files.push_back({name, *png.value()});
  }

  std::vector<SizedPng> icoImages;
  for (unsigned side : kIcoSides) {
    Result<const Bytes*> png = pngOf(side);
    if (!png) return Error{png.error()};
    icoImages.push_back({side, *png.value()});
  }
  Result<Bytes> ico = buildIco(icoImages);
  if (!ico) return Error{ico.error()};
  files.push_back({"icon.ico", std::move(ico).value()});

  std::vector<IcnsEntry> icnsEntries;
  // Eleven entries draw on seven distinct sides; a repeated side costs no new drawing, but its PNG
  // is stored again in the file.
  for (const IcnsType& type : kIcnsTypes) {
    Result<const Bytes*> png = pngOf(type.side);
    if (!png) return Error{png.error()};
    icnsEntries.push_back({type.code, *png.value()});
  }
  Result<Bytes> icns = buildIcns(icnsEntries);
  if (!icns) return Error{icns.error()};
  files.push_back({"icon.icns", std::move(icns).value()});
  return files;
}

// Files are handled one by one and the first failure stops the loop, so those earlier in the list
// stay replaced.
Result<void> writeIconFiles(const std::vector<IconFile>& files,
                            const std::filesystem::path& folder) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec || !std::filesystem::is_directory(folder)) {
    return Error{"cannot create folder " + folder.string() +
                 (ec ? ": " + ec.message() : ": a file of that name is in the way")};
  }
  for (const IconFile& file : files) {
    const std::filesystem::path path = folder / file.name;
    if (std::filesystem::is_regular_file(path, ec)) {
      Result<Bytes> existing = readFile(path);
      // A file that exists but cannot be read counts as different and goes on to be rewritten.
      if (existing && existing.value() == file.bytes) continue;
    }
    // Written beside the target and renamed over it, so a failed run leaves no half file.
    const std::filesystem::path temporary = folder / (file.name + ".tmp");
    {
      std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
      out.write(reinterpret_cast<const char*>(file.bytes.data()),
                static_cast<std::streamsize>(file.bytes.size()));
      // Closing flushes buffered bytes, so a full disk may show up only here; the stream is
      // therefore tested afterwards. It also releases the file before the rename, which Windows
      // can refuse while a file is open.
      out.close();
      if (!out) {
        std::filesystem::remove(temporary, ec);
        return Error{"cannot write " + temporary.string()};
      }
    }
    std::filesystem::rename(temporary, path, ec);
    if (ec) {
      std::filesystem::remove(temporary, ec);
      return Error{"cannot replace " + path.string() + ": " + ec.message()};
    }
  }
  return {};
}

}  // namespace korvinel::iconmaker
