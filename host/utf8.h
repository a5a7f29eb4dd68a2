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

}  // namespace korvinel
