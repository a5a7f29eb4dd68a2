/*
 * Loads WebView2Loader.dll from the executable's folder and hands out its two entry points. The
 * path and both exports are resolved on the first request, and the outcome, good or bad, is kept
 * for the rest of the process. The runtime probe goes through that same stored result.
 */
#include "loader.h"

#include <objbase.h>

#include <string>
#include <vector>

#include "system.h"

namespace korvinel::win32 {

namespace {

// The executable's folder with a trailing backslash; the loader is only ever taken from
// there, never from the search path.
Result<std::wstring> executableFolder() {
  std::vector<wchar_t> path(MAX_PATH);
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0)
      return Error{"cannot read the executable's path: " + systemErrorText(GetLastError())};
    // A truncated path returns the full buffer size, so only a smaller length is a complete path.
    // Otherwise the buffer doubles, from 260 to 520 and so on.
    if (length < path.size()) {
      std::wstring full(path.data(), length);
      const auto slash = full.find_last_of(L"\\/");
      return slash == std::wstring::npos ? std::wstring() : full.substr(0, slash + 1);
    }
    path.resize(path.size() * 2);
  }
}

Result<WebViewLoader> loadLoader() {
  auto folder = executableFolder();
  if (!folder) return Error{folder.error()};
  const std::wstring path = folder.value() + L"WebView2Loader.dll";
  HMODULE module = LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (!module) return Error{"cannot load WebView2Loader.dll: " + systemErrorText(GetLastError())};

  WebViewLoader loader{
      reinterpret_cast<GetAvailableCoreWebView2BrowserVersionStringFn>(reinterpret_cast<void*>(
          GetProcAddress(module, "GetAvailableCoreWebView2BrowserVersionString"))),
      reinterpret_cast<CreateCoreWebView2EnvironmentWithOptionsFn>(reinterpret_cast<void*>(
          GetProcAddress(module, "CreateCoreWebView2EnvironmentWithOptions"))),
  };
  // Both functions are required. On success the module stays loaded, because the returned pointers
  // lead into it.
  if (!loader.getAvailableCoreWebView2BrowserVersionString ||
      !loader.createCoreWebView2EnvironmentWithOptions) {
    FreeLibrary(module);
    return Error{"WebView2Loader.dll lacks the loader functions"};
  }
  return loader;
}

}  // namespace

Result<const WebViewLoader*> webViewLoader() {
  // Initialised once, even with concurrent first calls. A failure is remembered too, so later
  // calls do not retry, and the returned pointer stays valid for the callers.
  static const Result<WebViewLoader> loaded = loadLoader();
  if (!loaded) return Error{loaded.error()};
  return &loaded.value();
}

bool probeWebViewRuntime() {
  auto loader = webViewLoader();
  if (!loader) return false;
  LPWSTR version = nullptr;
  const HRESULT result =
      loader.value()->getAvailableCoreWebView2BrowserVersionString(nullptr, &version);
  // The text is not needed; it is the caller's to free in either case.
  if (version) CoTaskMemFree(version);
  return SUCCEEDED(result);
}

}  // namespace korvinel::win32
