#pragma once
// Text as Windows and the runtime's interfaces pass it: UTF-16 strings, and strings handed out
// through an LPWSTR* that the receiver frees with CoTaskMemFree.

#include <objbase.h>
#include <windows.h>

#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "../../utf8.h"

namespace korvinel::win32 {

// UTF-8 to UTF-16 and back; invalid input becomes U+FFFD. The core's conversion, not the
// system's: it takes text of any length and has no failure in which text could be lost.
inline std::wstring widen(std::string_view text) { return wideFromUtf8(text); }
inline std::string narrow(std::wstring_view text) { return utf8FromWide(text); }

// The text in UTF-8 only when nothing of it is lost on the way: nothing for an unpaired
// surrogate. For text whose every character counts, such as an address to be judged.
inline std::optional<std::string> narrowExact(std::wstring_view text) {
  if (!isWellFormedWide(text)) return std::nullopt;
  return narrow(text);
}

// A getter's text: a copy in task memory, which the caller frees with CoTaskMemFree.
inline HRESULT copyOut(std::wstring_view value, LPWSTR* out) {
  if (!out) return E_POINTER;
  const size_t bytes = value.size() * sizeof(wchar_t);
  *out = static_cast<LPWSTR>(CoTaskMemAlloc(bytes + sizeof(wchar_t)));
  if (!*out) return E_OUTOFMEMORY;
  std::memcpy(*out, value.data(), bytes);
  (*out)[value.size()] = L'\0';
  return S_OK;
}

}  // namespace korvinel::win32
