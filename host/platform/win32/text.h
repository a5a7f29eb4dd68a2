#pragma once
// Text as Windows and the runtime's interfaces pass it: UTF-16 strings, and strings handed out
// through an LPWSTR* that the receiver frees with CoTaskMemFree. Header-only, so that the stand-in
// runtime of the tests hands out text exactly as our own objects do.

#include <objbase.h>
#include <windows.h>

#include <cstring>
#include <string>
#include <string_view>

namespace korvinel::win32 {

// UTF-8 to UTF-16 and back; invalid input becomes U+FFFD.
inline std::wstring widen(std::string_view text) {
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
  std::wstring wide(static_cast<size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), size, wide.data(), length);
  return wide;
}

inline std::string narrow(std::wstring_view text) {
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  const int length =
      WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), size, out.data(), length, nullptr, nullptr);
  return out;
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
