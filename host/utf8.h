#pragma once
// UTF-8 read leniently: each ill-formed sequence becomes U+FFFD, one replacement for each
// maximal subpart (the Unicode standard's recommended practice, which browsers follow too).

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace korvinel {

std::string utf8Lossy(std::string_view bytes);

// Returns the bytes unchanged, without copying, when they are already well-formed.
std::vector<std::uint8_t> utf8Lossy(std::vector<std::uint8_t> bytes);

// UTF-8 to UTF-16 and back, for a system whose text is UTF-16. Both take text of any size and
// cannot fail: ill-formed UTF-8 is read as above, and an unpaired surrogate becomes U+FFFD.
std::u16string utf16FromUtf8(std::string_view bytes);
std::string utf8FromUtf16(std::u16string_view units);

// Whether every surrogate is one half of a pair, so that the lenient conversion above loses
// nothing: text whose every character counts (an address to be judged) is read only then.
bool isWellFormedUtf16(std::u16string_view units);

// The same for wide text, which is UTF-16 on Windows: the Windows backend's and the core's
// Windows rules'. Where wchar_t is wider (the tests on Linux), each one is taken as one unit.
inline std::string utf8FromWide(std::wstring_view text) {
  return utf8FromUtf16(std::u16string(text.begin(), text.end()));
}
inline bool isWellFormedWide(std::wstring_view text) {
  return isWellFormedUtf16(std::u16string(text.begin(), text.end()));
}
inline std::wstring wideFromUtf8(std::string_view bytes) {
  const std::u16string units = utf16FromUtf8(bytes);
  return {units.begin(), units.end()};
}

}  // namespace korvinel
