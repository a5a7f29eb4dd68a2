// The content type of a page-store answer, from the bytes served and the request path.
//
// Input: the request path, a line break, then the bytes.

#include <span>
#include <string>

#include "content_type.h"
#include "property.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace korvinel;
  const auto [path, rest] = fuzz::splitLine(fuzz::textOf(data, size));
  const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(rest.data()),
                                            rest.size());
  const std::string type = contentTypeFor(bytes, path);

  // It becomes a header value as it is: "type/subtype", printable, no blank.
  const std::size_t slash = type.find('/');
  FUZZ_PROPERTY(slash != std::string::npos && slash > 0 && slash + 1 < type.size());
  for (char c : type) FUZZ_PROPERTY(c > ' ' && c < 0x7F);
  // An SVG image is named by its path alone, whatever its bytes look like.
  if (path.ends_with(".svg")) FUZZ_PROPERTY(type == "image/svg+xml");
  return 0;
}
