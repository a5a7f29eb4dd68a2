// The UTF-8 reading and the UTF-16 conversions, on any bytes. The C library's own converter
// says independently which inputs are well-formed UTF-8 and what they are in UTF-16.
//
// Input: the bytes, read as UTF-8 and, in pairs, as UTF-16 code units.

#include <iconv.h>

#include <cstring>
#include <string>
#include <vector>

#include "property.h"
#include "utf8.h"

namespace {

using korvinel::fuzz::textOf;

// The C library's strict reading of UTF-8 as UTF-16, or nothing when it refuses the bytes.
bool strictUtf16(std::string_view bytes, std::u16string& out) {
  static const iconv_t converter = iconv_open("UTF-16LE", "UTF-8");
  if (converter == reinterpret_cast<iconv_t>(-1)) {
    std::fprintf(stderr, "iconv cannot convert UTF-8 to UTF-16LE here\n");
    std::abort();
  }
  iconv(converter, nullptr, nullptr, nullptr, nullptr);
  std::string input(bytes);
  std::vector<char> output(bytes.size() * 2 + 2);
  char* in = input.data();
  char* outPointer = output.data();
  std::size_t inLeft = input.size();
  std::size_t outLeft = output.size();
  if (iconv(converter, &in, &inLeft, &outPointer, &outLeft) == static_cast<std::size_t>(-1)) {
    return false;
  }
  const std::size_t units = (output.size() - outLeft) / 2;
  out.resize(units);
  for (std::size_t i = 0; i < units; ++i) {
    const auto low = static_cast<unsigned char>(output[2 * i]);
    const auto high = static_cast<unsigned char>(output[2 * i + 1]);
    out[i] = static_cast<char16_t>(low | high << 8);
  }
  return true;
}

bool isSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDFFF; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace korvinel;
  const std::string_view bytes = textOf(data, size);

  const std::string lossy = utf8Lossy(bytes);
  FUZZ_PROPERTY(utf8Lossy(lossy) == lossy);  // the result is well-formed
  FUZZ_PROPERTY(utf8Lossy(std::vector<std::uint8_t>(data, data + size)) ==
                std::vector<std::uint8_t>(lossy.begin(), lossy.end()));

  const std::u16string wide = utf16FromUtf8(bytes);
  std::u16string strict;
  if (strictUtf16(bytes, strict)) {
    FUZZ_PROPERTY(lossy == bytes);
    FUZZ_PROPERTY(wide == strict);
  } else {
    FUZZ_PROPERTY(lossy != bytes);
  }
  // Converting reads the bytes exactly as the lenient reading does.
  FUZZ_PROPERTY(utf8FromUtf16(wide) == lossy);
  FUZZ_PROPERTY(utf16FromUtf8(lossy) == wide);

  // The same bytes as UTF-16: only unpaired surrogates change, each to U+FFFD.
  std::u16string units(size / 2, u'\0');
  std::memcpy(units.data(), data, units.size() * 2);
  const std::string narrowed = utf8FromUtf16(units);
  FUZZ_PROPERTY(utf8Lossy(narrowed) == narrowed);
  const std::u16string back = utf16FromUtf8(narrowed);
  FUZZ_PROPERTY(back.size() == units.size());
  for (std::size_t i = 0; i < units.size() && i < back.size(); ++i) {
    FUZZ_PROPERTY(back[i] == units[i] || (isSurrogate(units[i]) && back[i] == u'\uFFFD'));
  }
  return 0;
}
