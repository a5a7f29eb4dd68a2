// The committed icons: the tool reproduces them byte for byte, the containers are well formed,
// and every embedded picture decodes to the rounded red square with the white "K".
//
// The containers are parsed here from their published layouts, not through the tool's own code,
// and the pictures are decoded with libpng.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <png.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

constexpr const char* kIconFiles[] = {"32x32.png", "128x128.png", "128x128@2x.png", "icon.ico",
                                      "icon.icns"};

// A file that is missing or cannot be opened gives an empty result and no error, so callers that
// need the file must check for emptiness themselves.
Bytes readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string readText(const fs::path& path) {
  const Bytes bytes = readFile(path);
  return std::string(bytes.begin(), bytes.end());
}

// An exitCode of -1 means that the tool did not start or did not end by itself, for instance
// because of a signal; errorText then says why it did not start or holds what it wrote until then.
struct RunResult {
  int exitCode;
  std::string errorText;
};

// Runs the icon tool with `args`; its standard error is collected in a file beside `scratch`.
RunResult runIconmaker(const std::vector<std::string>& args, const fs::path& scratch) {
  // Both files are truncated on each run, so the text read back belongs to the latest run only.
  // They lie beside the tool's output folder and not in it, which keeps them out of the listing of
  // written icons.
  const fs::path errorFile = scratch / "stderr.txt";
  const fs::path outputFile = scratch / "stdout.txt";
  std::vector<std::string> argv{KORVINEL_ICONMAKER};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> rawArgv;
  // These pointers refer to the strings inside argv, so argv must be complete before they are
  // taken and must stay unchanged until the spawn; adding to it could move the strings. The
  // closing null marks the end of the list for posix_spawn.
  for (std::string& arg : argv) rawArgv.push_back(arg.data());
  rawArgv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  posix_spawn_file_actions_addopen(&actions, 2, errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  pid_t pid = 0;
  // posix_spawn does not search PATH, so the first argument has to be a usable path to the tool.
  // It returns the error number directly instead of setting errno.
  const int spawned = posix_spawn(&pid, rawArgv[0], &actions, nullptr, rawArgv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return {-1, "cannot start " + argv[0]};
  int status = 0;
  // The tool must have ended before its error text is read, otherwise the text could be cut short;
  // waiting also reaps the child.
  waitpid(pid, &status, 0);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, readText(errorFile)};
}

// Owns a temporary folder and removes it with all its contents at the end of its life. It cannot
// be copied, because the first copy to go would delete the folder under the other.
class ScratchFolder {
 public:
  ScratchFolder() {
    std::string pattern = (fs::temp_directory_path() / "korvinel-icons-XXXXXX").string();
    // mkdtemp writes the chosen name over the X characters, hence the modifiable string. On
    // failure the path stays empty, and users of the class must check for that before building
    // paths on it.
    if (mkdtemp(pattern.data()) != nullptr) m_path = pattern;
  }
  ~ScratchFolder() {
    std::error_code ec;
    // The overload with an error code does not report a failed removal by throwing, which in a
    // destructor would end the program.
    if (!m_path.empty()) fs::remove_all(m_path, ec);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  const fs::path& path() const { return m_path; }

 private:
  fs::path m_path;
};

// ---- PNG -------------------------------------------------------------------------------------

struct Picture {
  unsigned width = 0;
  unsigned height = 0;
  // Rows from top to bottom without padding, four bytes a pixel.
  Bytes rgba;

  // Gives the pixel's first byte, with the other three behind it. In a picture 32 wide, pixel (1,
  // 1) starts at (1 * 32 + 1) * 4 = 132. Coordinates are not checked.
  const std::uint8_t* at(unsigned x, unsigned y) const { return &rgba[(y * width + x) * 4]; }
};

constexpr std::array<std::uint8_t, 8> kPngSignature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// Decodes a PNG that must be stored as 8-bit RGBA; nothing when it is not or does not decode.
std::optional<Picture> decodeRgbaPng(const Bytes& png) {
  // 33 bytes are the 8 of the signature and the 25 of a whole IHDR chunk: length 4, type 4, data
  // 13 and checksum 4. This also makes the reads at 24 and 25 valid.
  if (png.size() < 33 || !std::equal(kPngSignature.begin(), kPngSignature.end(), png.begin())) {
    return std::nullopt;
  }
  // IHDR comes first: bit depth at byte 24, colour type at byte 25 (6 is RGBA).
  if (png[24] != 8 || png[25] != 6) return std::nullopt;
  // libpng's simplified interface wants the structure zeroed and its version set before the first
  // call.
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, png.data(), png.size())) return std::nullopt;
  // The format must be set before PNG_IMAGE_SIZE, which computes the buffer from it. libpng would
  // convert other pixel formats to RGBA here without a word, which is why the stored format is
  // checked in the header first.
  image.format = PNG_FORMAT_RGBA;
  Picture picture{image.width, image.height, Bytes(PNG_IMAGE_SIZE(image))};
  if (!png_image_finish_read(&image, nullptr, picture.rgba.data(), 0, nullptr)) {
    png_image_free(&image);
    return std::nullopt;
  }
  return picture;
}

// ---- The picture ---------------------------------------------------------------------------

constexpr std::array<std::uint8_t, 4> kRed = {0xE1, 0x1D, 0x48, 0xFF};
constexpr std::array<std::uint8_t, 4> kWhite = {0xFF, 0xFF, 0xFF, 0xFF};

bool is(const std::uint8_t* px, const std::array<std::uint8_t, 4>& colour) {
  return std::equal(colour.begin(), colour.end(), px);
}

// Green separates the letter from the background: 29 in the red, 255 in the white.
bool inked(const std::uint8_t* px) { return px[3] == 255 && px[1] > 142; }

// Checks the picture of one size: the rounded square with straight-alpha edges in the brand
// colour, transparent outside the corners, and a centred white "K" of the stated proportions
// whose stem stands on whole pixels.
void expectIconPicture(const Picture& p, unsigned side) {
  SCOPED_TRACE("side " + std::to_string(side));
  // A fatal check, since the pixel coordinates below are worked out from side and would run
  // outside a smaller picture.
  ASSERT_EQ(p.width, side);
  ASSERT_EQ(p.height, side);
  const unsigned last = side - 1;
  // The radius scales with the size: 54 pixels at 256, 6.75 at 32.
  const double radius = side * 54.0 / 256.0;

  // Corners: the outermost pixel is clear; on the diagonal just inside the arc, fully opaque.
  const auto inside = static_cast<unsigned>(std::ceil(radius * (1.0 - 1.0 / std::sqrt(2.0))));
  // Each entry holds the outermost pixel of a corner and one on its diagonal within the arc. The
  // arc crosses the diagonal at about 0.293 of the radius from each edge; at side 32 that is 1.98,
  // rounded up to pixel 2.
  for (auto [x, y, ix, iy] : {std::array<unsigned, 4>{0, 0, inside, inside},
                              {last, 0, last - inside, inside},
                              {0, last, inside, last - inside},
                              {last, last, last - inside, last - inside}}) {
    EXPECT_EQ(p.at(x, y)[3], 0) << "corner " << x << "," << y;
    EXPECT_TRUE(is(p.at(ix, iy), kRed)) << "inside corner " << ix << "," << iy;
  }
  // The middle of each edge must be solid red, so the square reaches the border of the picture
  // without a margin.
  for (auto [x, y] :
       {std::array<unsigned, 2>{side / 2, 0}, {0, side / 2}, {last, side / 2}, {side / 2, last}}) {
    EXPECT_TRUE(is(p.at(x, y), kRed)) << "edge " << x << "," << y;
  }

  // Only the corner squares have partial alpha, and their colour stays the brand red.
  const auto cornerBand = static_cast<unsigned>(std::ceil(radius));
  // Faults are counted and checked once, because a check for each pixel could print up to a
  // million failures at side 1024.
  int edgeFaults = 0;
  for (unsigned y = 0; y < side; ++y) {
    for (unsigned x = 0; x < side; ++x) {
      const std::uint8_t* px = p.at(x, y);
      // At side 32 the band is 7 pixels, so columns 0 to 6 and 25 to 31 count as corner columns,
      // and the rows likewise.
      const bool inCorner =
          (x < cornerBand || x > last - cornerBand) && (y < cornerBand || y > last - cornerBand);
      // The colour is checked even where alpha is 0. With straight alpha the red must not be
      // darkened by the coverage, or the edge would show a dark fringe when drawn.
      if (px[3] != 255 && (!inCorner || px[0] != kRed[0] || px[1] != kRed[1] || px[2] != kRed[2])) {
        ++edgeFaults;
      }
    }
  }
  EXPECT_EQ(edgeFaults, 0);

  // The letter's extent.
  unsigned left = side, right = 0, top = side, bottom = 0;
  // Collects the bounding box of the letter, with right and bottom one past its last pixel, so
  // that differences give the size directly. The threshold of 142 in inked is halfway between the
  // two green values, so a blended edge pixel counts once white prevails.
  for (unsigned y = 0; y < side; ++y) {
    for (unsigned x = 0; x < side; ++x) {
      if (!inked(p.at(x, y))) continue;
      left = std::min(left, x);
      right = std::max(right, x + 1);
      top = std::min(top, y);
      bottom = std::max(bottom, y + 1);
    }
  }
  // Without a single inked pixel, left would still be side and right 0, and everything below would
  // work on a meaningless box.
  ASSERT_LT(left, right);
  const double height = bottom - top;
  const double width = right - left;
  // Small sizes are fitted to the pixel grid, so they may stray by a pixel or two.
  const double slack = std::max(2.0, 0.03 * side);
  EXPECT_NEAR(height, 0.36 * side, slack);
  EXPECT_NEAR(width, 0.28 * side, slack);
  EXPECT_NEAR((top + bottom) / 2.0, side / 2.0, std::max(1.0, 0.015 * side));
  EXPECT_NEAR((left + right) / 2.0, side / 2.0, std::max(1.0, 0.015 * side));
  EXPECT_TRUE(is(p.at(side / 2, top / 2), kRed)) << "above the letter";
  EXPECT_TRUE(is(p.at(left / 2, side / 2), kRed)) << "left of the letter";

  // The stem: its left edge column is pure white from top to bottom, next to pure red.
  for (unsigned y = top; y < bottom; ++y) {
    // The comparison is exact on both columns: a stem edge that fell between two pixels would
    // leave a blend of red and white in one of them and fail.
    EXPECT_TRUE(is(p.at(left, y), kWhite)) << "stem at row " << y;
    EXPECT_TRUE(is(p.at(left - 1, y), kRed)) << "beside the stem at row " << y;
  }

  // The shape of a "K": on the top and bottom rows the stem and a stroke end are apart, with
  // red between; at mid-height the right side is open.
  for (unsigned y : {top, bottom - 1}) {
    // x moves only to the right through three scans: over the stem's white, over blended pixels to
    // the first pure red, then over the gap to the next inked pixel. Reaching right in the second
    // or third scan means that the gap or the stroke end is missing.
    unsigned x = left;
    while (x < right && is(p.at(x, y), kWhite)) ++x;
    const unsigned stemEnd = x;
    while (x < right && !is(p.at(x, y), kRed)) ++x;
    EXPECT_LT(x, right) << "no gap after the stem on row " << y;
    while (x < right && !inked(p.at(x, y))) ++x;
    EXPECT_LT(x, right) << "no stroke end on row " << y;
    // stemEnd is the first pixel that is not pure white, so a blended right edge does not add to
    // the measured width.
    EXPECT_GE(stemEnd - left, side >= 24 ? 2u : 1u) << "stem too thin on row " << y;
  }
  EXPECT_TRUE(is(p.at(right - 1, (top + bottom) / 2), kRed)) << "right side closed at mid-height";
}

// ---- Fixture: one run of the tool for the whole suite -----------------------------------------

class IconsTest : public testing::Test {
 protected:
  // googletest calls this once before the first test of the suite. The output folder is not
  // created here; the tool is handed a path that does not exist yet.
  static void SetUpTestSuite() {
    s_scratch = new ScratchFolder();
    ASSERT_FALSE(s_scratch->path().empty()) << "cannot make a scratch folder";
    // The exit code is not checked at this point, so the tests that read the fresh output check it
    // first, while those on the committed files can still run.
    s_run = runIconmaker({(s_scratch->path() / "out").string()}, s_scratch->path());
  }
  static void TearDownTestSuite() {
    delete s_scratch;
    s_scratch = nullptr;
  }

  static fs::path fresh() { return s_scratch->path() / "out"; }
  static fs::path committed() { return fs::path(KORVINEL_ICONS_DIR); }

  // Static because googletest builds a new fixture object for every test, and the folder and
  // result have to outlast each of them.
  static ScratchFolder* s_scratch;
  static RunResult s_run;
};

ScratchFolder* IconsTest::s_scratch = nullptr;
RunResult IconsTest::s_run{};

TEST_F(IconsTest, ToolReproducesTheCommittedIconsByteForByte) {
  ASSERT_EQ(s_run.exitCode, 0) << s_run.errorText;
  std::vector<std::string> written;
  for (const auto& entry : fs::directory_iterator(fresh())) {
    written.push_back(entry.path().filename().string());
  }
  std::vector<std::string> expected(std::begin(kIconFiles), std::end(kIconFiles));
  // Directory iteration has no defined order, so both lists are sorted. Comparing whole lists also
  // catches a file the tool should not have written.
  std::sort(written.begin(), written.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(written, expected);
  for (const char* name : kIconFiles) {
    const Bytes made = readFile(fresh() / name);
    const Bytes kept = readFile(committed() / name);
    EXPECT_FALSE(kept.empty()) << name << " is missing from icons/";
    // Comparing inside EXPECT_TRUE keeps a failure to this message instead of a dump of both
    // files.
    EXPECT_TRUE(made == kept) << name << " differs from a fresh run; rebuild the target "
                              << "korvinel_update_icons and commit the result";
  }
}

TEST_F(IconsTest, RerunLeavesIdenticalFilesUntouched) {
  ASSERT_EQ(s_run.exitCode, 0) << s_run.errorText;
  std::map<std::string, fs::file_time_type> before;
  // The times are taken before the second run into the same folder; a tool that rewrote equal
  // bytes would still change them and fail below.
  for (const char* name : kIconFiles) before[name] = fs::last_write_time(fresh() / name);
  const RunResult again = runIconmaker({fresh().string()}, s_scratch->path());
  ASSERT_EQ(again.exitCode, 0) << again.errorText;
  for (const char* name : kIconFiles) {
    EXPECT_EQ(fs::last_write_time(fresh() / name), before[name]) << name;
  }
}

TEST_F(IconsTest, PngFilesHoldThePictureAtTheirSize) {
  for (auto [name, side] : {std::pair{"32x32.png", 32u}, std::pair{"128x128.png", 128u},
                            std::pair{"128x128@2x.png", 256u}}) {
    SCOPED_TRACE(name);
    const std::optional<Picture> picture = decodeRgbaPng(readFile(committed() / name));
    ASSERT_TRUE(picture) << "not an 8-bit RGBA PNG";
    expectIconPicture(*picture, side);
  }
}

// These readers do not check bounds; callers make sure that the bytes exist.
std::uint32_t le16(const Bytes& b, std::size_t at) { return b[at] | b[at + 1] << 8; }
std::uint32_t le32(const Bytes& b, std::size_t at) { return le16(b, at) | le16(b, at + 2) << 16; }
std::uint32_t be32(const Bytes& b, std::size_t at) {
  // The top byte is widened to unsigned before the shift, because a byte of 128 or more shifted by
  // 24 would overflow a signed int.
  return std::uint32_t{b[at]} << 24 | b[at + 1] << 16 | b[at + 2] << 8 | b[at + 3];
}

TEST_F(IconsTest, IcoHoldsSixPngImagesInOrder) {
  const Bytes ico = readFile(committed() / "icon.ico");
  ASSERT_GE(ico.size(), 6u);
  EXPECT_EQ(le16(ico, 0), 0u);  // reserved
  EXPECT_EQ(le16(ico, 2), 1u);  // icon, not cursor
  ASSERT_EQ(le16(ico, 4), 6u);
  constexpr unsigned kSides[] = {16, 24, 32, 48, 64, 256};
  // The first picture follows directly after the 6-byte header and six directory entries of 16
  // bytes, at 102.
  std::size_t expectedOffset = 6 + 6 * 16;
  ASSERT_GE(ico.size(), expectedOffset);
  for (std::size_t i = 0; i < 6; ++i) {
    const std::size_t entry = 6 + i * 16;
    const unsigned side = kSides[i];
    SCOPED_TRACE("image " + std::to_string(i + 1));
    // Width and height have one byte each, so the format stores 256 as 0.
    EXPECT_EQ(ico[entry + 0], side == 256 ? 0 : side);  // width
    EXPECT_EQ(ico[entry + 1], side == 256 ? 0 : side);  // height
    EXPECT_EQ(ico[entry + 2], 0);                       // no palette
    EXPECT_EQ(ico[entry + 3], 0);                       // reserved
    EXPECT_EQ(le16(ico, entry + 4), 1u);                // planes
    EXPECT_EQ(le16(ico, entry + 6), 32u);               // bits a pixel
    const std::uint32_t size = le32(ico, entry + 8);
    const std::uint32_t offset = le32(ico, entry + 12);
    EXPECT_EQ(offset, expectedOffset) << "images follow each other without gaps";
    // Added as size_t so that a large offset and size cannot wrap round in 32 bits and pass; the
    // copy below relies on this check.
    ASSERT_LE(std::size_t{offset} + size, ico.size());
    expectedOffset = std::size_t{offset} + size;
    const Bytes png(ico.begin() + offset, ico.begin() + offset + size);
    const std::optional<Picture> picture = decodeRgbaPng(png);
    ASSERT_TRUE(picture) << "not an 8-bit RGBA PNG";
    expectIconPicture(*picture, side);
    if (side == 32) {
      // The pictures at 32 and 256 must be the same bytes as the separate PNG files, not merely
      // look alike.
      EXPECT_TRUE(png == readFile(committed() / "32x32.png"));
    }
    if (side == 256) {
      EXPECT_TRUE(png == readFile(committed() / "128x128@2x.png"));
    }
  }
  EXPECT_EQ(expectedOffset, ico.size()) << "nothing after the last image";
}

TEST_F(IconsTest, IcnsHoldsPngEntriesAtTheStandardTypes) {
  const Bytes icns = readFile(committed() / "icon.icns");
  ASSERT_GE(icns.size(), 8u);
  EXPECT_EQ(std::string(icns.begin(), icns.begin() + 4), "icns");
  // The length in the header is big-endian and counts the 8 header bytes themselves.
  EXPECT_EQ(be32(icns, 4), icns.size()) << "total length";
  const std::map<std::string, unsigned> kSides = {
      {"icp4", 16},   {"icp5", 32}, {"icp6", 64}, {"ic07", 128}, {"ic08", 256}, {"ic09", 512},
      {"ic10", 1024}, {"ic11", 32}, {"ic12", 64}, {"ic13", 256}, {"ic14", 512}};
  std::map<std::string, unsigned> found;
  std::size_t at = 8;
  while (at < icns.size()) {
    ASSERT_LE(at + 8, icns.size()) << "entry header cut short";
    const std::string type(icns.begin() + at, icns.begin() + at + 4);
    const std::uint32_t length = be32(icns, at + 4);
    // An entry's length includes its own 8-byte header. The check also keeps the loop moving,
    // since a length of 0 would read the same entry for ever.
    ASSERT_GE(length, 8u) << type;
    ASSERT_LE(at + length, icns.size()) << type << " runs past the end";
    SCOPED_TRACE(type);
    const auto known = kSides.find(type);
    // Fatal, because the expected side is read through this iterator further down.
    ASSERT_NE(known, kSides.end()) << "unexpected type";
    EXPECT_EQ(found.count(type), 0u) << "type repeated";
    const std::optional<Picture> picture =
        decodeRgbaPng(Bytes(icns.begin() + at + 8, icns.begin() + at + length));
    ASSERT_TRUE(picture) << "not an 8-bit RGBA PNG";
    expectIconPicture(*picture, known->second);
    found[type] = known->second;
    at += length;
  }
  EXPECT_EQ(at, icns.size());
  // Only these six must be present. The other types in the table are accepted with their proper
  // size but may be absent.
  for (const char* required : {"icp4", "icp5", "icp6", "ic07", "ic08", "ic09"}) {
    EXPECT_EQ(found.count(required), 1u) << required << " missing";
  }
}

// Uses a scratch folder of its own and no fixture, so it does not depend on the suite's run of the
// tool.
TEST(IconmakerUse, BadInvocationsFailWithAClearMessage) {
  ScratchFolder scratch;
  ASSERT_FALSE(scratch.path().empty());
  const fs::path blocker = scratch.path() / "a-file";
  // A plain file where a folder is wanted. It blocks the path both as the output folder itself and
  // as the parent of one.
  std::ofstream(blocker) << "in the way";
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    std::string message;
  };
  // Exit code 2 stands for a wrong call and 1 for a folder that cannot be made. An empty argument
  // counts as a wrong call, although the number of arguments is right.
  const Case cases[] = {
      {{}, 2, "usage: korvinel_iconmaker <output folder>"},
      {{"a", "b"}, 2, "usage: korvinel_iconmaker <output folder>"},
      {{""}, 2, "usage: korvinel_iconmaker <output folder>"},
      {{blocker.string()}, 1, "cannot create folder " + blocker.string()},
      {{(blocker / "below").string()}, 1, "cannot create folder " + (blocker / "below").string()},
  };
  for (const Case& c : cases) {
    const RunResult run = runIconmaker(c.args, scratch.path());
    EXPECT_EQ(run.exitCode, c.exitCode) << run.errorText;
    EXPECT_NE(run.errorText.find(c.message), std::string::npos) << run.errorText;
  }
}

}  // namespace
