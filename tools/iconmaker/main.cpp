// korvinel_iconmaker: draws the application icon and writes the icons folder.
//
//   korvinel_iconmaker <output folder>
//
// Writes 32x32.png, 128x128.png, 128x128@2x.png, icon.ico and icon.icns. The same program always
// writes the same bytes, so the committed icons can be checked against a fresh run.

#include <cstdio>
#include <filesystem>

#include "icon_files.h"

int main(int argc, char** argv) {
  using namespace korvinel::iconmaker;
  if (argc != 2 || argv[1][0] == '\0') {
    std::fprintf(stderr, "usage: korvinel_iconmaker <output folder>\n");
    return 2;
  }
  const std::filesystem::path folder = argv[1];
  korvinel::Result<std::vector<IconFile>> files = makeIconFiles();
  if (!files) {
    std::fprintf(stderr, "korvinel_iconmaker: %s\n", files.error().c_str());
    return 1;
  }
  if (korvinel::Result<void> written = writeIconFiles(files.value(), folder); !written) {
    std::fprintf(stderr, "korvinel_iconmaker: %s\n", written.error().c_str());
    return 1;
  }
  for (const IconFile& file : files.value()) {
    std::printf("%s (%zu bytes)\n", (folder / file.name).string().c_str(), file.bytes.size());
  }
  return 0;
}
