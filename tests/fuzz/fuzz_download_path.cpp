// The plain form of a download path that the runtime gives in the long "\\?\" form.
//
// Input: the path as UTF-8 text; it is handed over in UTF-16 code units, as Windows gives it.

#include <string>

#include "property.h"
#include "utf8.h"
#include "webview2_rules.h"

namespace {

wchar_t upper(wchar_t c) {
  return c >= L'a' && c <= L'z' ? static_cast<wchar_t>(c - L'a' + L'A') : c;
}

bool startsWithIgnoringCase(std::wstring_view text, std::wstring_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (upper(text[i]) != upper(prefix[i])) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::u16string units = korvinel::utf16FromUtf8(korvinel::fuzz::textOf(data, size));
  const std::wstring path(units.begin(), units.end());
  const std::wstring plain = korvinel::plainDownloadPath(path);
  if (plain == path) return 0;

  // Only a long path changes, and then only by losing its long prefix: every component stays.
  constexpr std::wstring_view kLong = L"\\\\?\\";
  constexpr std::wstring_view kLongUnc = L"\\\\?\\UNC\\";
  FUZZ_PROPERTY(path.starts_with(kLong));
  FUZZ_PROPERTY(!plain.starts_with(kLong));
  const bool sameDrivePath = std::wstring(kLong) + plain == path;
  const bool sameSharePath = plain.starts_with(L"\\\\") && startsWithIgnoringCase(path, kLongUnc) &&
                             path.substr(kLongUnc.size()) == plain.substr(2);
  FUZZ_PROPERTY(sameDrivePath || sameSharePath);
  // A plain path is shorter than MAX_PATH (260 with its terminating null).
  FUZZ_PROPERTY(plain.size() <= 259);
  // Nothing in it that the plain form would read differently.
  for (wchar_t c : plain)
    FUZZ_PROPERTY(c >= 32 && c != L'/' && c != L'"' && c != L'*' && c != L'?');
  FUZZ_PROPERTY(korvinel::plainDownloadPath(plain) == plain);
  return 0;
}
