/*
 * Turns Windows error codes into UTF-8 text and finds system functions at run time. Both
 * error-text functions start from systemMessage and differ in what they add to it and in their
 * fallback. windowsBuild finds its function through systemProc too and keeps the answer for the
 * rest of the process.
 */
#include "system.h"

#include <winternl.h>

#include <array>
#include <cstdio>

namespace korvinel::win32 {

std::string systemMessage(DWORD code) {
  wchar_t* buffer = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  // The length leaves out the terminator and is 0 on failure. The text is copied because the
  // system allocated the buffer, which has to go back through LocalFree.
  std::wstring text = length > 0 ? std::wstring(buffer, length) : std::wstring();
  if (buffer) LocalFree(buffer);
  while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' '))
    text.pop_back();
  return narrow(text);
}

std::string systemErrorText(DWORD code) {
  const std::string text = systemMessage(code);
  const std::string suffix = "(os error " + std::to_string(code) + ")";
  return text.empty() ? "unknown error " + suffix : text + " " + suffix;
}

std::string runtimeErrorText(HRESULT result) {
  const std::string text = systemMessage(static_cast<DWORD>(result));
  if (!text.empty()) return text;
  char code[16];
  std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(result));
  return std::string("unknown error ") + code;
}

FARPROC systemProc(const wchar_t* dll, const char* name) {
  HMODULE module = GetModuleHandleW(dll);
  if (!module) {
    std::array<wchar_t, MAX_PATH> folder{};
    const UINT length = GetSystemDirectoryW(folder.data(), static_cast<UINT>(folder.size()));
    // 0 means failure; a folder too long for the array returns the size needed, which is at least
    // the array's size.
    if (length == 0 || length >= folder.size()) return nullptr;
    const std::wstring path = std::wstring(folder.data(), length) + L"\\" + dll;
    module = LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!module) return nullptr;
  }
  return GetProcAddress(module, name);
}

std::uint32_t windowsBuild() {
  using RtlGetVersionFn = LONG(WINAPI*)(PRTL_OSVERSIONINFOW);
  static const std::uint32_t build = [] {
    auto rtlGetVersion = systemFunction<RtlGetVersionFn>(L"ntdll.dll", "RtlGetVersion");
    if (!rtlGetVersion) return std::uint32_t{0};
    RTL_OSVERSIONINFOW info{};
    // RtlGetVersion reads this size to learn which structure it was given, so it is set before the
    // call.
    info.dwOSVersionInfoSize = sizeof(info);
    if (rtlGetVersion(&info) != 0) return std::uint32_t{0};
    return static_cast<std::uint32_t>(info.dwBuildNumber);
  }();
  return build;
}

}  // namespace korvinel::win32
