#include "windows_path.h"

#include <vector>

namespace korvinel::windows_path {

namespace {

// The root that a path's ".." never goes above: "C:", "\\?\C:" or "\\server\share"; empty
// when the path has none of these.
std::wstring_view pathRoot(std::wstring_view path) {
  if (startsWithDrive(path)) return path.substr(0, 2);
  if (!isAbsolutePath(path)) return {};
  if (path.size() >= 4 && path[2] == L'?' && isSeparator(path[3]) &&
      startsWithDrive(path.substr(4)))
    return path.substr(0, 6);
  // "\\server\share": the two names after the leading separators.
  std::size_t end = path.find_first_of(L"\\/", 2);
  if (end != std::wstring_view::npos) end = path.find_first_of(L"\\/", end + 1);
  return path.substr(0, end);
}

}  // namespace

std::optional<std::wstring> fromProgramFolder(std::wstring_view path,
                                              std::wstring_view programFolder) {
  if (isAbsolutePath(path)) return std::wstring(path);
  // "C:profile" depends on the current folder of drive C:, which is nobody's choice.
  if (startsWithDrive(path)) return std::nullopt;
  const std::wstring_view root = pathRoot(programFolder);
  if (root.empty()) return std::nullopt;
  std::vector<std::wstring_view> parts;
  const auto add = [&parts](std::wstring_view text) {
    while (!text.empty()) {
      const auto slash = text.find_first_of(L"\\/");
      const std::wstring_view part = text.substr(0, slash);
      if (part == L"..") {
        if (!parts.empty()) parts.pop_back();
      } else if (!part.empty() && part != L".") {
        parts.push_back(part);
      }
      text = slash == std::wstring_view::npos ? std::wstring_view() : text.substr(slash + 1);
    }
  };
  // "\\profile" is taken from the root of the program's drive, anything else from its folder.
  if (!isSeparator(path.front())) add(programFolder.substr(root.size()));
  add(path);
  std::wstring out(root);
  for (std::wstring_view part : parts) (out += L'\\') += part;
  if (parts.empty()) out += L'\\';
  return out;
}

}  // namespace korvinel::windows_path
