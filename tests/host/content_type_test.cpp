/*
 * Calls contentTypeFor with some content and a path, and compares the type it returns with the one
 * in a table row. Together the tables fix the order of the decision: a path ending in ".svg" is
 * settled first, then a signature in the content, then the path's extension, and last the default
 * "text/html". The signature tables use paths whose own type differs from the expected one, so an
 * answer from the wrong stage shows up as a failure. Rows do not depend on one another.
 */
#include <gtest/gtest.h>

#include <string>

#include "content_type.h"
#include "site_fixture.h"

namespace korvinel::tests {
namespace {

using namespace std::string_literals;

struct TypeCase {
  // An owning string, because the rows that hold zero bytes are built with the s suffix, which
  // keeps the literal's full length. A plain literal would end at its first zero.
  std::string bytes;
  std::string_view type;
};

// The path names no known extension, so a miss would show as the default "text/html"; no row
// below expects that type from a signature other than HTML.
constexpr std::string_view kUnknownPath = "file.unknown";

TEST(ContentType, RecognisesHtmlByItsLeadingTag) {
  // Letter case is ignored, as "<HeAd>" shows, and leading space, tab, newline, form feed and
  // carriage return are skipped. "<!-->" counts because the tag is "<!--" and the bracket follows
  // it at once.
  const TypeCase cases[] = {
      {"<!doctype html>", "text/html"},
      {"<!DOCTYPE HTML >", "text/html"},
      {" \t\n\f\r<html>", "text/html"},
      {"<HeAd>", "text/html"},
      {"<script src=x>", "text/html"},
      {"<iframe>", "text/html"},
      {"<h1>", "text/html"},
      {"<div class=a>", "text/html"},
      {"<font>", "text/html"},
      {"<table>", "text/html"},
      {"<a href=x>", "text/html"},
      {"<style>", "text/html"},
      {"<title>", "text/html"},
      {"<b>", "text/html"},
      {"<body>", "text/html"},
      {"<br>", "text/html"},
      {"<p>", "text/html"},
      {"<!-- comment -->", "text/html"},
      {"<!-->", "text/html"},
  };
  for (const TypeCase& c : cases) {
    // The path says CSS, so a tag that goes unrecognised comes back as "text/css" instead of
    // hiding behind the default, which is "text/html" too.
    EXPECT_EQ(contentTypeFor(bytes(c.bytes), "style.css"), c.type) << c.bytes;
  }
}

// A space or ">" must come right after the tag: "<html\n>" and "<html/>" fail, and so does a bare
// "<html" with nothing after it. "<bold>" fails because "<b" is followed by "o", and
// "<!--comment-->" because "<!--" is followed by "c". A vertical tab and a byte-order mark are not
// skipped at the front.
TEST(ContentType, HtmlTagMustEndInSpaceOrBracket) {
  // None of these is HTML by signature, so the path's extension decides.
  for (std::string_view notHtml :
       {"<!doctype html", "<html", "<html\n>", "<html/>", "<h2>", "<bold>", "<pre>", "<!doctype",
        "\v<html>", "\xEF\xBB\xBF<html>", "x<html>", "<!--comment-->", ""}) {
    EXPECT_EQ(contentTypeFor(bytes(notHtml), "a.css"), "text/css") << notHtml;
  }
}

TEST(ContentType, RecognisesTextKindsAndBinarySignatures) {
  // Containers need more than their first bytes. After "RIFF" come four size bytes, and the four
  // after those tell WebP, WAV and AVI apart; the "ftyp" rows differ in the brand at offset 8. The
  // tar mark stands at offset 257, hence the run of zeros before it. Some literals are split after
  // a hex escape, because the escape takes in every hex digit that follows: "\x1C" joined to
  // "ftypavif" would swallow the "f".
  const TypeCase cases[] = {
      {"<?xml version=\"1.0\"?><a/>", "text/xml"},
      {"\n <?xml version=\"1.0\"?>", "text/xml"},
      {"#!/bin/sh\necho hi\n", "text/x-shellscript"},
      {"\x89PNG\r\n\x1A\n\0\0\0\rIHDR"s, "image/png"},
      {"\xFF\xD8\xFF\xE0\0\x10JFIF"s, "image/jpeg"},
      {"GIF87a", "image/gif"},
      {"GIF89a\x01\0", "image/gif"},
      {"RIFF\x24\0\0\0WEBPVP8 "s, "image/webp"},
      {"BM\x36\0\0\0"s, "image/bmp"},
      {"\0\0\x01\0\x01\0"s, "image/vnd.microsoft.icon"},
      {"II*\0\x08\0"s, "image/tiff"},
      {"MM\0*\0\0"s, "image/tiff"},
      {"8BPS\0\x01"s, "image/vnd.adobe.photoshop"},
      {"\0\0\0\x1C"
       "ftypavif"s,
       "image/avif"},
      {"\0\0\0\x18"
       "ftypheic"s,
       "image/heic"},
      {"%PDF-1.7\n", "application/pdf"},
      {"{\\rtf1\\ansi", "application/rtf"},
      {"PK\x03\x04\x14\0"s, "application/zip"},
      {"PK\x05\x06\0\0"s, "application/zip"},
      {"\x1F\x8B\x08\0"s, "application/gzip"},
      {"7z\xBC\xAF\x27\x1C\0\x04"s, "application/x-7z-compressed"},
      {"Rar!\x1A\x07\x01\0"s, "application/vnd.rar"},
      {"BZh91AY&SY", "application/x-bzip2"},
      {"\xFD"
       "7zXZ\0\0"s,
       "application/x-xz"},
      {"\x28\xB5\x2F\xFD\x04\0"s, "application/zstd"},
      {std::string(257, '\0') + "ustar\0"
                                "00",
       "application/x-tar"},
      {"\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", "application/x-ole-storage"},
      {"ID3\x04\0"s, "audio/mpeg"},
      {"\xFF\xFB\x90\x64", "audio/mpeg"},
      {"OggS\0\x02"s, "audio/ogg"},
      {"fLaC\0\0\0\x22"s, "audio/flac"},
      {"RIFF\x24\0\0\0WAVEfmt "s, "audio/wav"},
      {"RIFF\x24\0\0\0"
       "AVI LIST"s,
       "video/x-msvideo"},
      {"MThd\0\0\0\x06"s, "audio/midi"},
      {"\0\0\0\x20"
       "ftypisom\0\0\x02\0"s,
       "video/mp4"},
      {"\0\0\0\x20"
       "ftypM4A \0\0\0\0"s,
       "audio/mp4"},
      {"\0\0\0\x14"
       "ftypqt  "s,
       "video/quicktime"},
      {"\x1A\x45\xDF\xA3\x9F\x42\x86\x81\x01\x42\x82\x84webm"s, "video/webm"},
      {"\x1A\x45\xDF\xA3\xA3\x42\x86\x81\x01\x42\x82\x88matroska"s, "video/x-matroska"},
      {"wOFF\0\x01\0\0"s, "font/woff"},
      {"wOF2\0\x01\0\0"s, "font/woff2"},
      {"\0\x01\0\0\0\x0F"s, "font/ttf"},
      {"OTTO\0\x0B"s, "font/otf"},
      {"ttcf\0\x01"s, "font/collection"},
      {"MZ\x90\0\x03\0"s, "application/vnd.microsoft.portable-executable"},
      {"\x7F"
       "ELF\x02\x01\x01"s,
       "application/x-executable"},
      {"\0asm\x01\0\0\0"s, "application/wasm"},
  };
  for (const TypeCase& c : cases) {
    // PrintToString escapes the bytes, since zeros and control characters would garble the failure
    // message.
    EXPECT_EQ(contentTypeFor(bytes(c.bytes), kUnknownPath), c.type)
        << testing::PrintToString(c.bytes);
  }
}

TEST(ContentType, HtmlIsTestedBeforeTheOtherTextKinds) {
  // The leading tag decides; an XML or shell mark later in the content does not change the answer.
  EXPECT_EQ(contentTypeFor(bytes("<html> <?xml"), "a.xml"), "text/html");
  EXPECT_EQ(contentTypeFor(bytes("<p>#!/bin/sh"), "a.sh"), "text/html");
}

struct PathCase {
  std::string_view bytes;
  std::string_view path;
  std::string_view type;
};

TEST(ContentType, FallsBackToTheExtensionTable) {
  // The extension is whatever follows the last dot, with its case kept: "app.min.css" gives "css",
  // while "a.css/readme" gives "css/readme", which the table lacks. Content of "x" or nothing
  // carries no signature, so in those rows the path alone decides and a miss ends in "text/html".
  const PathCase cases[] = {
      {"", "a.bin", "application/octet-stream"},
      {"", "a.css", "text/css"},
      {"", "a.less", "text/css"},
      {"", "a.sass", "text/css"},
      {"", "a.styl", "text/css"},
      {"", "a.csv", "text/csv"},
      {"", "a.html", "text/html"},
      {"", "a.ico", "image/vnd.microsoft.icon"},
      {"", "a.js", "text/javascript"},
      {"", "a.mjs", "text/javascript"},
      {"", "a.json", "application/json"},
      {"", "a.jsonld", "application/ld+json"},
      {"", "a.mp4", "video/mp4"},
      {"", "a.rtf", "application/rtf"},
      {"", "a.svg", "image/svg+xml"},
      {"", "a.txt", "text/plain"},
      {"body {}", "dir/app.min.css", "text/css"},
      {"x", "index.html", "text/html"},
      {"x", "a.CSS", "text/html"},         // case-sensitive
      {"x", "a.png", "text/html"},         // not in the table
      {"x", "css", "text/css"},            // no dot: the whole path
      {"x", "a.css/readme", "text/html"},  // after the last dot, not the last segment
      {"x", "a.", "text/html"},
      {"x", "", "text/html"},
      // A "text/plain" signature (a byte-order mark) defers to the extension.
      {"\xEF\xBB\xBF<html>", "a.js", "text/javascript"},
      {"\xFE\xFF\0<", "a.csv", "text/csv"},
      {"\xFF\xFEx\0", "a.unknown", "text/html"},
      // ".svg" skips the signatures altogether.
      {"<!doctype html>", "logo.svg", "image/svg+xml"},
      {"\x89PNG\r\n\x1A\n", "a.svg", "image/svg+xml"},
      {"<?xml version=\"1.0\"?><svg/>", "a.svg", "image/svg+xml"},
      {"<svg xmlns=\"http://www.w3.org/2000/svg\"/>", "a.SVG", "text/html"},
      // A recognised signature wins over the extension.
      {"\x89PNG\r\n\x1A\n", "a.css", "image/png"},
      {"<!doctype html>", "a.js", "text/html"},
  };
  for (const PathCase& c : cases) {
    EXPECT_EQ(contentTypeFor(bytes(c.bytes), c.path), c.type) << c.path;
  }
}

}  // namespace
}  // namespace korvinel::tests
