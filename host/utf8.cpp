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
    const bool inRange = i + k < size && text[i + k] >= (k == 1 ? low : 0x80) &&
                         text[i + k] <= (k == 1 ? high : 0xBF);
    if (!inRange) {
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
      if (word & 0x8080808080808080u) break;
      i += 8;
    }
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

}  // namespace

std::string utf8Lossy(std::string_view bytes) {
  if (wellFormed(bytes)) return std::string(bytes);
  return replaceIllFormed<std::string>(bytes);
}

std::vector<std::uint8_t> utf8Lossy(std::vector<std::uint8_t> bytes) {
  if (wellFormed(bytes)) return bytes;
  return replaceIllFormed<std::vector<std::uint8_t>>(bytes);
}

}  // namespace korvinel
