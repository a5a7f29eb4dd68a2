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

}  // namespace korvinel
