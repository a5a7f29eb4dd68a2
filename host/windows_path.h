#pragma once
// Windows path rules and the wide text they are written in, for the core's Windows-only rules
// (runtime_search.h, webview2_rules.h) and for paths that must never name a file there
// (page_store.h). Pure: no Windows header, so they are unit-tested on every machine.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace korvinel::windows_path {

// Windows takes both "\" and "/" between the parts of a path.
template <typename Char>
constexpr bool isSeparator(Char c) {
  return c == Char('\\') || c == Char('/');
}

// "C:" or "c:" at the start: a drive letter and its colon.
template <typename Char>
constexpr bool startsWithDrive(std::basic_string_view<Char> path) {
  return path.size() >= 2 &&
         ((path[0] >= Char('A') && path[0] <= Char('Z')) ||
          (path[0] >= Char('a') && path[0] <= Char('z'))) &&
         path[1] == Char(':');
}
constexpr bool startsWithDrive(std::wstring_view path) { return startsWithDrive<wchar_t>(path); }
constexpr bool startsWithDrive(std::string_view path) { return startsWithDrive<char>(path); }

// Two separators at the start: a share ("\\server\share") or a device or long path ("\\?\").
template <typename Char>
constexpr bool startsWithTwoSeparators(std::basic_string_view<Char> path) {
  return path.size() >= 2 && isSeparator(path[0]) && isSeparator(path[1]);
}
constexpr bool startsWithTwoSeparators(std::wstring_view path) {
  return startsWithTwoSeparators<wchar_t>(path);
}
constexpr bool startsWithTwoSeparators(std::string_view path) {
  return startsWithTwoSeparators<char>(path);
}

constexpr std::wstring_view withoutTrailingSeparators(std::wstring_view path) {
  while (!path.empty() && isSeparator(path.back())) path.remove_suffix(1);
  return path;
}

// The last part of a path, trailing separators aside: "C:\a\b\" gives "b".
constexpr std::wstring_view lastPathPart(std::wstring_view path) {
  path = withoutTrailingSeparators(path);
  const auto separator = path.find_last_of(L"\\/");
  return separator == std::wstring_view::npos ? path : path.substr(separator + 1);
}

// Case folding as Windows compares the ASCII names it knows (drive letters, "UNC", device and
// folder names): only A to Z, whatever the locale says.
constexpr wchar_t asciiUpper(wchar_t c) { return c >= L'a' && c <= L'z' ? c - L'a' + L'A' : c; }
constexpr wchar_t asciiLower(wchar_t c) { return c >= L'A' && c <= L'Z' ? c - L'A' + L'a' : c; }
inline std::wstring asciiLower(std::wstring_view text) {
  std::wstring lower(text);
  for (wchar_t& c : lower) c = asciiLower(c);
  return lower;
}

// Whether a path names its folder without depending on a current drive or folder: "C:\…",
// "\\server\share\…", "\\?\C:\…" (either slash). "C:folder", "\folder" and "folder" are
// relative.
constexpr bool isAbsolutePath(std::wstring_view path) {
  if (path.size() >= 3 && startsWithDrive(path)) return isSeparator(path[2]);
  return path.size() >= 3 && startsWithTwoSeparators(path) && !isSeparator(path[2]);
}

// The length Windows counts (MAX_PATH and the like): UTF-16 units. Where wchar_t is wider (the
// tests on Linux), a character beyond U+FFFF counts twice, as its surrogate pair would.
template <typename Char>
constexpr std::size_t utf16Length(std::basic_string_view<Char> text) {
  if constexpr (sizeof(Char) == 2) {
    return text.size();
  } else {
    std::size_t length = 0;
    for (Char c : text) length += static_cast<std::uint32_t>(c) > 0xFFFF ? 2 : 1;
    return length;
  }
}
constexpr std::size_t utf16Length(std::wstring_view text) { return utf16Length<wchar_t>(text); }

// A path as the runtime reads the folders it is given: a full path as it is; a relative one
// from the program's folder (`programFolder`, a full path), "\\profile" from the root of the
// program's drive; "." and ".." parts resolved. Nothing for "C:profile", which depends on the
// current folder of its drive.
std::optional<std::wstring> fromProgramFolder(std::wstring_view path,
                                              std::wstring_view programFolder);

}  // namespace korvinel::windows_path
