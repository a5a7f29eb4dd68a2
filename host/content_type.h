#pragma once
// The content type of a page-store answer: file signatures first, then the request path's
// extension.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace korvinel {

// The content type for the bytes served and the cleaned-up request path.
std::string contentTypeFor(std::span<const std::uint8_t> bytes, std::string_view path);

}  // namespace korvinel
