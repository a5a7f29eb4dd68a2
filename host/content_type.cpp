/*
 * Picks the content type for served bytes, by their content first and by the path second.
 * contentTypeFor asks signatureType, which tries HTML tags, XML and script openings, container
 * formats and then a table of fixed signatures, stopping at the first match. When that finds
 * nothing, or only a byte-order mark, extensionType decides from the path and falls back to HTML.
 * The checks test the length before they read, so short or empty input matches nothing.
 */
#include "content_type.h"

#include <algorithm>

#include "ascii.h"

namespace korvinel {

namespace {

using namespace std::string_view_literals;

constexpr std::string_view kPlainText = "text/plain";

bool isHtmlWhiteSpace(std::uint8_t byte) {
  return byte == '\t' || byte == '\n' || byte == '\f' || byte == '\r' || byte == ' ';
}

bool hasAt(std::span<const std::uint8_t> bytes, std::size_t offset, std::string_view magic) {
  // The offset is tested first because sizes are unsigned: with 3 bytes and offset 8, the
  // subtraction would wrap to a huge number and pass the length test.
  if (offset > bytes.size() || bytes.size() - offset < magic.size()) return false;
  // The cast matters where char is signed: '\x89' would be -119 there and never equal the byte
  // 137.
  return std::equal(magic.begin(), magic.end(), bytes.begin() + static_cast<std::ptrdiff_t>(offset),
                    [](char m, std::uint8_t b) { return static_cast<std::uint8_t>(m) == b; });
}

std::span<const std::uint8_t> skipHtmlWhiteSpace(std::span<const std::uint8_t> bytes) {
  std::size_t i = 0;
  while (i < bytes.size() && isHtmlWhiteSpace(bytes[i])) ++i;
  return bytes.subspan(i);
}

// After leading white space, one of the tags below in any letter case, then a space or ">".
bool looksLikeHtml(std::span<const std::uint8_t> bytes) {
  // Only the input is raised to upper case, so a tag added here must be written in upper case.
  // Short tags do not hide longer ones: "<body>" fails on "<B" because the next byte is "o", and
  // matches later on "<BODY".
  static constexpr std::string_view kTags[] = {"<!DOCTYPE HTML",
                                               "<HTML",
                                               "<HEAD",
                                               "<SCRIPT",
                                               "<IFRAME",
                                               "<H1",
                                               "<DIV",
                                               "<FONT",
                                               "<TABLE",
                                               "<A",
                                               "<STYLE",
                                               "<TITLE",
                                               "<B",
                                               "<BODY",
                                               "<BR",
                                               "<P",
                                               "<!--"};
  bytes = skipHtmlWhiteSpace(bytes);
  for (std::string_view tag : kTags) {
    // Equal length is too short as well, because the byte after the tag is read below. A bare "<p"
    // at the end of the input is no match.
    if (bytes.size() <= tag.size()) continue;
    const bool same = std::equal(tag.begin(), tag.end(), bytes.begin(), [](char t, std::uint8_t b) {
      return t == asciiUpper(static_cast<char>(b));
    });
    const std::uint8_t next = bytes[tag.size()];
    if (same && (next == ' ' || next == '>')) return true;
  }
  return false;
}

// One run of bytes expected at a fixed offset. The table writes magic with the sv suffix because a
// plain literal would end at its first zero byte: the icon signature would become empty, and hasAt
// finds an empty string in any input.
struct Signature {
  std::size_t offset;
  std::string_view magic;
  std::string_view type;
};

// Binary formats, and the byte-order marks that only say "text". Several formats share a
// container (RIFF, ISO base media, Matroska) and are told apart in containerType below.
constexpr Signature kSignatures[] = {
    {0, "\x89PNG\r\n\x1A\n"sv, "image/png"},
    {0, "\xFF\xD8\xFF"sv, "image/jpeg"},
    {0, "GIF87a"sv, "image/gif"},
    {0, "GIF89a"sv, "image/gif"},
    {0, "BM"sv, "image/bmp"},
    {0, "\x00\x00\x01\x00"sv, "image/vnd.microsoft.icon"},
    {0, "II\x2A\x00"sv, "image/tiff"},
    {0, "MM\x00\x2A"sv, "image/tiff"},
    {0, "8BPS"sv, "image/vnd.adobe.photoshop"},
    {0, "%PDF-"sv, "application/pdf"},
    {0, "{\\rtf"sv, "application/rtf"},
    {0, "PK\x03\x04"sv, "application/zip"},
    {0, "PK\x05\x06"sv, "application/zip"},
    {0, "\x1F\x8B\x08"sv, "application/gzip"},
    {0, "7z\xBC\xAF\x27\x1C"sv, "application/x-7z-compressed"},
    {0, "Rar!\x1A\x07"sv, "application/vnd.rar"},
    {0, "BZh"sv, "application/x-bzip2"},
    {0, "\xFD\x37\x7A\x58\x5A\x00"sv, "application/x-xz"},
    {0, "\x28\xB5\x2F\xFD"sv, "application/zstd"},
    {257, "ustar"sv, "application/x-tar"},
    {0, "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1"sv, "application/x-ole-storage"},
    {0, "ID3"sv, "audio/mpeg"},
    {0, "\xFF\xFB"sv, "audio/mpeg"},
    {0, "\xFF\xF3"sv, "audio/mpeg"},
    {0, "\xFF\xF2"sv, "audio/mpeg"},
    {0, "OggS"sv, "audio/ogg"},
    {0, "fLaC"sv, "audio/flac"},
    {0, "MThd"sv, "audio/midi"},
    {0, "wOFF"sv, "font/woff"},
    {0, "wOF2"sv, "font/woff2"},
    {0, "\x00\x01\x00\x00\x00"sv, "font/ttf"},
    {0, "OTTO"sv, "font/otf"},
    {0, "ttcf"sv, "font/collection"},
    {0, "MZ"sv, "application/vnd.microsoft.portable-executable"},
    {0, "\x7F\x45\x4C\x46"sv, "application/x-executable"},
    {0, "\x00\x61\x73\x6D"sv, "application/wasm"},
    {0, "\xEF\xBB\xBF"sv, kPlainText},
    {0, "\xFE\xFF"sv, kPlainText},
    {0, "\xFF\xFE"sv, kPlainText},
};

std::string_view containerType(std::span<const std::uint8_t> bytes) {
  // Bytes 4 to 7 hold a length and are skipped. Another kind of RIFF file falls through; the table
  // has no entry for it, so its extension decides.
  if (hasAt(bytes, 0, "RIFF")) {
    if (hasAt(bytes, 8, "WEBP")) return "image/webp";
    if (hasAt(bytes, 8, "WAVE")) return "audio/wav";
    if (hasAt(bytes, 8, "AVI ")) return "video/x-msvideo";
  }
  // The box length comes first, then "ftyp", then a four-byte brand at 8. The length test makes
  // sure that a whole brand is there, since any brand not listed counts as MP4; without it, 8
  // bytes would be enough to be called a video.
  if (hasAt(bytes, 4, "ftyp") && bytes.size() >= 12) {
    if (hasAt(bytes, 8, "M4A ") || hasAt(bytes, 8, "M4B ")) return "audio/mp4";
    if (hasAt(bytes, 8, "avif") || hasAt(bytes, 8, "avis")) return "image/avif";
    if (hasAt(bytes, 8, "heic") || hasAt(bytes, 8, "heix")) return "image/heic";
    if (hasAt(bytes, 8, "qt  ")) return "video/quicktime";
    return "video/mp4";
  }
  if (hasAt(bytes, 0, "\x1A\x45\xDF\xA3")) {
    // The document type sits in the EBML header near the start.
    const auto head = bytes.first(std::min<std::size_t>(bytes.size(), 64));
    constexpr std::string_view kWebm = "webm";
    // Elements in this header vary in length, so the name is searched for and not read at a fixed
    // offset.
    const bool webm = std::search(head.begin(), head.end(), kWebm.begin(), kWebm.end(),
                                  [](std::uint8_t b, char c) {
                                    return b == static_cast<std::uint8_t>(c);
                                  }) != head.end();
    return webm ? "video/webm" : "video/x-matroska";
  }
  return {};
}

std::string_view signatureType(std::span<const std::uint8_t> bytes) {
  if (looksLikeHtml(bytes)) return "text/html";
  if (hasAt(skipHtmlWhiteSpace(bytes), 0, "<?xml")) return "text/xml";
  // Only the very first bytes count here, while the HTML and XML tests above skip leading white
  // space.
  if (hasAt(bytes, 0, "#!")) return "text/x-shellscript";
  if (const std::string_view type = containerType(bytes); !type.empty()) return type;
  for (const Signature& signature : kSignatures) {
    if (hasAt(bytes, signature.offset, signature.magic)) return signature.type;
  }
  return {};
}

std::string_view extensionType(std::string_view path) {
  static constexpr std::pair<std::string_view, std::string_view> kTypes[] = {
      {"bin", "application/octet-stream"},
      {"css", "text/css"},
      {"less", "text/css"},
      {"sass", "text/css"},
      {"styl", "text/css"},
      {"csv", "text/csv"},
      {"html", "text/html"},
      {"ico", "image/vnd.microsoft.icon"},
      {"js", "text/javascript"},
      {"mjs", "text/javascript"},
      {"json", "application/json"},
      {"jsonld", "application/ld+json"},
      {"mp4", "video/mp4"},
      {"rtf", "application/rtf"},
      {"svg", "image/svg+xml"},
      {"txt", "text/plain"},
  };
  // A path without a dot is compared whole, so "css" gives text/css and "about" gives the
  // fallback. Letter case counts: "A.CSS" is not found in the table.
  const std::size_t dot = path.rfind('.');
  const std::string_view extension = dot == std::string_view::npos ? path : path.substr(dot + 1);
  for (const auto& [name, type] : kTypes) {
    if (name == extension) return type;
  }
  // A path such as "/settings", whose bytes matched no signature, is thus served as a page.
  return "text/html";
}

}  // namespace

std::string contentTypeFor(std::span<const std::uint8_t> bytes, std::string_view path) {
  // An SVG image is XML text that the signatures would misread, so only its name counts.
  if (!path.ends_with(".svg")) {
    const std::string_view type = signatureType(bytes);
    // A byte-order mark says too little to decide: app.js starting with one gives kPlainText here,
    // and its extension then makes it text/javascript.
    if (!type.empty() && type != kPlainText) return std::string(type);
  }
  return std::string(extensionType(path));
}

}  // namespace korvinel
