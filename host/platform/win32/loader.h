#pragma once
// The WebView2 loader: WebView2Loader.dll beside the executable, resolved at run time so that
// a missing loader is the "runtime missing" case rather than a failure to start.

#include <windows.h>

#include "../../result.h"

// The runtime's COM interfaces are declared by the web view layer; the loader only passes
// them through.
struct ICoreWebView2EnvironmentOptions;
struct ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler;

namespace korvinel::win32 {

using GetAvailableCoreWebView2BrowserVersionStringFn =
    HRESULT(STDAPICALLTYPE*)(PCWSTR browserExecutableFolder, LPWSTR* versionInfo);

using CreateCoreWebView2EnvironmentWithOptionsFn = HRESULT(STDAPICALLTYPE*)(
    PCWSTR browserExecutableFolder, PCWSTR userDataFolder,
    ICoreWebView2EnvironmentOptions* environmentOptions,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* environmentCreatedHandler);

struct WebViewLoader {
  GetAvailableCoreWebView2BrowserVersionStringFn getAvailableCoreWebView2BrowserVersionString;
  CreateCoreWebView2EnvironmentWithOptionsFn createCoreWebView2EnvironmentWithOptions;
};

// Loads the loader once per process and keeps it loaded. The error says what is missing.
Result<const WebViewLoader*> webViewLoader();

// GetAvailableCoreWebView2BrowserVersionString with no browser folder: true when it
// succeeds, false when the loader is missing or the call returns a failure code.
bool probeWebViewRuntime();

}  // namespace korvinel::win32
