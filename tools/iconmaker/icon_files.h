#pragma once
// The icon files of the application bundle and the two containers that hold several sizes:
// the Windows icon (.ico, from which the executable's icon group is made) and the Apple icon
// family (.icns). Both carry PNG images.

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "result.h"

namespace korvinel::iconmaker {

using Bytes = std::vector<std::uint8_t>;

struct SizedPng {
  unsigned side;
  Bytes png;
};

// The sizes in icon.ico, in this order.
inline constexpr std::array<unsigned, 6> kIcoSides = {16, 24, 32, 48, 64, 256};

struct IcnsType {
  char code[5];
  unsigned side;
};

// The PNG entries of icon.icns; the "@2x" types of a smaller size reuse the larger picture.
inline constexpr std::array<IcnsType, 11> kIcnsTypes = {{
    {"icp4", 16},
    {"ic11", 32},
    {"icp5", 32},
    {"ic12", 64},
    {"icp6", 64},
    {"ic07", 128},
    {"ic13", 256},
    {"ic08", 256},
    {"ic14", 512},
    {"ic09", 512},
    {"ic10", 1024},
}};

// ICONDIR, one 16-byte ICONDIRENTRY per image (32 bits a pixel, one plane, 0 meaning 256), then
// the PNG data in the same order. Sides must lie in 1..256.
Result<Bytes> buildIco(const std::vector<SizedPng>& images);

struct IcnsEntry {
  std::string type;  // four characters
  Bytes data;
};

// "icns", the big-endian total length, then per entry its type, its length with the 8-byte
// header, and its data.
Result<Bytes> buildIcns(const std::vector<IcnsEntry>& entries);

struct IconFile {
  std::string name;
  Bytes bytes;
};

// Every file of the icons folder, drawn and encoded: 32x32.png, 128x128.png, 128x128@2x.png,
// icon.ico and icon.icns.
Result<std::vector<IconFile>> makeIconFiles();

// Writes the files into `folder`, creating it when missing. A file whose bytes are already there
// is left untouched, so regenerating changes nothing on disk.
Result<void> writeIconFiles(const std::vector<IconFile>& files,
                            const std::filesystem::path& folder);

}  // namespace korvinel::iconmaker
