/*
 * Checks UTF-8 and UTF-16 and converts between them, putting U+FFFD where the input is malformed
 * instead of failing. The loops that read UTF-8 rest on sequenceAt, which judges one sequence and
 * says how far to move on, so they agree on what is ill-formed. utf8Lossy runs the quick
 * wellFormed test first and rebuilds the text only when that fails. In the other direction
 * surrogates are paired before appendUtf8 writes the code point.
 */
#include "utf8.h"

#include <cstring>

namespace korvinel {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// The length of the well-formed sequence at text[i], or 0 with `bad` set to the length of the
// maximal ill-formed subpart there (at least 1).
std::size_t sequenceAt(const unsigned char* text, std::size_t size, std::size_t i,
                       std::size_t& bad) {
  const unsigned char lead = text[i];
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;  // allowed range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;   // overlong
    if (lead == 0xED) high = 0x9F;  // surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;   // overlong
    if (lead == 0xF4) high = 0x8F;  // beyond U+10FFFF
  } else {
    bad = 1;
    return 0;
  }
  for (std::size_t k = 1; k < length; ++k) {
    // The bound is tested first, so a sequence cut off by the end of the text counts as ill-formed
    // and nothing past the end is read.
    const bool inRange = i + k < size && text[i + k] >= (k == 1 ? low : 0x80) &&
                         text[i + k] <= (k == 1 ? high : 0xBF);
    if (!inRange) {
      // The k bytes before the offending one are replaced as a unit, and the offender is read
      // again as a lead: E2 82 41 gives 2 here, so one U+FFFD and then "A".
      bad = k;
      return 0;
    }
  }
  return length;
}

template <typename Bytes>
bool wellFormed(const Bytes& bytes) {
  const auto* text = reinterpret_cast<const unsigned char*>(bytes.data());
  std::size_t bad = 0;
  for (std::size_t i = 0; i < bytes.size();) {
    // Plain ASCII is by far the most common; skip it eight bytes at a time.
    while (i + 8 <= bytes.size()) {
      std::uint64_t word;
      std::memcpy(&word, text + i, sizeof word);
      // A byte of 0x80 or more has its top bit set, so one mask tests all eight, whatever the byte
      // order.
      if (word & 0x8080808080808080u) break;
      i += 8;
    }
    // sequenceAt reads text[i] without a bounds test, and the eight-byte steps may have ended
    // exactly at the size.
    if (i >= bytes.size()) break;
    const std::size_t length = sequenceAt(text, bytes.size(), i, bad);
    if (length == 0) return false;
    i += length;
  }
  return true;
}

template <typename Out, typename Bytes>
Out replaceIllFormed(const Bytes& bytes) {
  const auto* text = reinterpret_cast<const unsigned char*>(bytes.data());
  Out out;
  out.reserve(bytes.size() + 16);
  std::size_t bad = 0;
  for (std::size_t i = 0; i < bytes.size();) {
    const std::size_t length = sequenceAt(text, bytes.size(), i, bad);
    if (length == 0) {
      out.insert(out.end(), kReplacement.begin(), kReplacement.end());
      i += bad;
    } else {
      out.insert(out.end(), bytes.begin() + static_cast<std::ptrdiff_t>(i),
                 bytes.begin() + static_cast<std::ptrdiff_t>(i + length));
      i += length;
    }
  }
  return out;
}

// The caller must pass no surrogate and nothing above 0x10FFFF, as neither is checked. The lead
// byte marks the length and later bytes carry six bits each: 0x20AC becomes E2 82 AC.
void appendUtf8(std::string& out, char32_t code) {
  const auto byte = [](char32_t bits) { return static_cast<char>(bits); };
  if (code < 0x80) {
    out += byte(code);
  } else if (code < 0x800) {
    out += byte(0xC0 | (code >> 6));
    out += byte(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += byte(0xE0 | (code >> 12));
    out += byte(0x80 | ((code >> 6) & 0x3F));
    out += byte(0x80 | (code & 0x3F));
  } else {
    out += byte(0xF0 | (code >> 18));
    out += byte(0x80 | ((code >> 12) & 0x3F));
    out += byte(0x80 | ((code >> 6) & 0x3F));
    out += byte(0x80 | (code & 0x3F));
  }
}

bool isHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool isLowSurrogate(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

}  // namespace

std::string utf8Lossy(std::string_view bytes) {
  if (wellFormed(bytes)) return std::string(bytes);
  return replaceIllFormed<std::string>(bytes);
}

std::vector<std::uint8_t> utf8Lossy(std::vector<std::uint8_t> bytes) {
  if (wellFormed(bytes)) return bytes;
  return replaceIllFormed<std::vector<std::uint8_t>>(bytes);
}

std::u16string utf16FromUtf8(std::string_view bytes) {
  const auto* text = reinterpret_cast<const unsigned char*>(bytes.data());
  std::u16string out;
  // Enough for any input: a sequence of one to three bytes, or an ill-formed part, gives one unit,
  // and four bytes give two.
  out.reserve(bytes.size());
  std::size_t bad = 0;
  for (std::size_t i = 0; i < bytes.size();) {
    const std::size_t length = sequenceAt(text, bytes.size(), i, bad);
    if (length == 0) {
      out += u'\uFFFD';
      i += bad;
      continue;
    }
    // The lead byte keeps 7, 5, 4 or 3 bits of the code point; each later byte 6.
    char32_t code = text[i] & (0x7Fu >> (length == 1 ? 0 : length));
    for (std::size_t k = 1; k < length; ++k) code = (code << 6) | (text[i + k] & 0x3Fu);
    if (code >= 0x10000) {
      // U+1F600 leaves 0xF600, whose upper ten bits (0x3D) give D83D and lower ten (0x200) give
      // DE00.
      code -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (code >> 10));
      out += static_cast<char16_t>(0xDC00 + (code & 0x3FF));
    } else {
      out += static_cast<char16_t>(code);
    }
    i += length;
  }
  return out;
}

std::string utf8FromUtf16(std::u16string_view units) {
  std::string out;
  out.reserve(units.size());
  for (std::size_t i = 0; i < units.size(); ++i) {
    const char16_t unit = units[i];
    // A high surrogate with no low one after it is replaced alone, and the next unit is judged on
    // its own.
    if (isHighSurrogate(unit) && i + 1 < units.size() && isLowSurrogate(units[i + 1])) {
      appendUtf8(out, 0x10000 + ((char32_t(unit) - 0xD800) << 10) + (units[i + 1] - 0xDC00u));
      ++i;
    } else if (isHighSurrogate(unit) || isLowSurrogate(unit)) {
      out += kReplacement;
    } else {
      appendUtf8(out, unit);
    }
  }
  return out;
}

// Pairs units by the same test as utf8FromUtf16, so the two must be changed together.
bool isWellFormedUtf16(std::u16string_view units) {
  for (std::size_t i = 0; i < units.size(); ++i) {
    if (isHighSurrogate(units[i]) && i + 1 < units.size() && isLowSurrogate(units[i + 1])) {
      ++i;
    } else if (isHighSurrogate(units[i]) || isLowSurrogate(units[i])) {
      return false;
    }
  }
  return true;
}

}  // namespace korvinel
