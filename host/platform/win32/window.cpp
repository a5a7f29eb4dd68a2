// createWindowAndWebView for Windows: the profile folder, the main window, the runtime-missing
// dialog, and then the web view layer (webview2/web_view_host.cpp).

#include <windows.h>

#include <commctrl.h>
#include <knownfolders.h>
#include <objbase.h>
#include <shellapi.h>
#include <shlobj.h>

#include <string>

#include "../../web_view.h"
#include "main_window.h"
#include "system.h"
#include "webview2/loader.h"
#include "webview2/web_view_host.h"

namespace korvinel {

namespace {

constexpr wchar_t kRuntimeMissingContent[] =
    L"Could not find the WebView2 Runtime.\n"
    L"\n"
    L"Make sure it is installed or download it from "
    L"<A HREF=\"https://developer.microsoft.com/en-us/microsoft-edge/webview2/\">"
    L"https://developer.microsoft.com/en-us/microsoft-edge/webview2/</A>\n"
    L"\n"
    L"You may have it installed on another user account, but it is not available for this one.\n";

// %LOCALAPPDATA%\<identifier>, or why the local application data folder is not known.
Result<std::wstring> ownProfileFolder(const std::string& identifier) {
  PWSTR localAppData = nullptr;
  const HRESULT result = SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &localAppData);
  Result<std::wstring> folder = Error{
      "the local application data folder is not available: " +
      (FAILED(result) ? win32::runtimeErrorText(result) : std::string("the system gave no path"))};
  if (SUCCEEDED(result) && localAppData && *localAppData)
    folder = std::wstring(localAppData) + L"\\" + win32::widen(identifier);
  CoTaskMemFree(localAppData);
  return folder;
}

// The definition's folder, else the program's own; a variable or policy overrides either.
Result<std::wstring> profileFolder(const HostContext& host, const WindowDefinition& window) {
  return webview2::userDataFolder(window.dataDirectory
                                      ? Result<std::wstring>(win32::widen(*window.dataDirectory))
                                      : ownProfileFolder(host.manifest.identifier));
}

// Esc and the close box are meant to act like OK. TDF_ALLOW_DIALOG_CANCELLATION says so, but
// not every task dialog acts on the cancel command when the dialog has no Cancel button (Wine's
// does not), so the dialog is subclassed and the cancel command clicks OK instead.
WNDPROC g_taskDialogProc = nullptr;

LRESULT CALLBACK cancelAsOk(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_COMMAND && LOWORD(wParam) == IDCANCEL && lParam == 0) {
    PostMessageW(dialog, TDM_CLICK_BUTTON, IDOK, 0);
    return 0;
  }
  return CallWindowProcW(g_taskDialogProc, dialog, message, wParam, lParam);
}

HRESULT CALLBACK runtimeMissingCallback(HWND dialog, UINT notification, WPARAM, LPARAM lParam,
                                        LONG_PTR) {
  if (notification == TDN_CREATED) {
    g_taskDialogProc = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(dialog, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(cancelAsOk)));
  } else if (notification == TDN_HYPERLINK_CLICKED) {
    // The link opens in the user's browser; the dialog stays open.
    ShellExecuteW(nullptr, nullptr, reinterpret_cast<LPCWSTR>(lParam), nullptr, nullptr,
                  SW_SHOWNORMAL);
  }
  return S_OK;
}

// Shown without an owner window. TaskDialogIndirect exists only in common controls version 6,
// which the embedded manifest selects; where it cannot be found or fails, start-up ends
// without the dialog.
void showRuntimeMissingDialog() {
  using TaskDialogIndirectFn = HRESULT(WINAPI*)(const TASKDIALOGCONFIG*, int*, int*, BOOL*);
  HMODULE commonControls = LoadLibraryW(L"comctl32.dll");
  if (!commonControls) return;
  auto taskDialogIndirect = reinterpret_cast<TaskDialogIndirectFn>(
      reinterpret_cast<void*>(GetProcAddress(commonControls, "TaskDialogIndirect")));
  if (!taskDialogIndirect) return;

  TASKDIALOGCONFIG config{};
  config.cbSize = sizeof(config);
  config.dwFlags = TDF_ENABLE_HYPERLINKS | TDF_ALLOW_DIALOG_CANCELLATION;
  config.dwCommonButtons = TDCBF_OK_BUTTON;
  config.pszWindowTitle = L"Error";
  config.pszMainIcon = TD_ERROR_ICON;
  config.pszContent = kRuntimeMissingContent;
  config.pfCallback = runtimeMissingCallback;
  int button = 0;
  taskDialogIndirect(&config, &button, nullptr, nullptr);
}

}  // namespace

Result<void> createWindowAndWebView(const HostContext& host, const WindowDefinition& window) {
  auto mainWindow = win32::MainWindow::create(window, host.manifest.defaultWindowIcon);
  if (!mainWindow) return Error{"failed to create window"};

  if (!host.runtimePresent) {
    showRuntimeMissingDialog();
    return Error{std::string(kRuntimeMissingText)};
  }
  // Without a profile folder of its own the runtime would keep the profile beside the program,
  // where it cannot write under Program Files and where the saved address would be lost.
  auto profile = profileFolder(host, window);
  if (!profile) return profile.failure();
  return webview2::createWebView(host, window, *mainWindow.value(), profile.value());
}

}  // namespace korvinel
