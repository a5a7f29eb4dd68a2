// The platform functions of host/platform.h for Windows: the random source, the manifest
// worker, the event loop with its start-up settings, and the process exit. The default window
// icon is in icon.cpp; the window and the web view in main_window.cpp and window.cpp.

#include "../../platform.h"

#include <windows.h>

#include <bcrypt.h>

#include <cstdio>
#include <limits>
#include <string>

#include "system.h"
#include "webview2/loader.h"

namespace korvinel::platform {

namespace {

// Static initialisers run on the process's main thread before main(); the event loop is only
// ever created there.
const DWORD g_mainThreadId = GetCurrentThreadId();

// Posted to the thread's own queue so that the ready step runs on the loop's first pass.
constexpr UINT kReadyMessage = WM_APP + 1;

// The system's preferred random source; absent before Windows 10 and in Wine.
using ProcessPrngFn = BOOL(WINAPI*)(PBYTE data, SIZE_T size);

DWORD WINAPI runWork(LPVOID parameter) {
  (*static_cast<const std::function<void()>*>(parameter))();
  return 0;
}

// Per-monitor DPI awareness, decided here alone since the embedded manifest says nothing.
// Each function is looked up because older systems lack the newer ones.
void makeProcessDpiAware() {
  using SetContextFn = BOOL(WINAPI*)(HANDLE context);
  using SetAwarenessFn = HRESULT(WINAPI*)(int awareness);
  using SetAwareFn = BOOL(WINAPI*)();
  constexpr int kProcessPerMonitorDpiAware = 2;

  if (auto setContext =
          win32::systemFunction<SetContextFn>(L"user32.dll", "SetProcessDpiAwarenessContext")) {
    if (!setContext(reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-4))))
      setContext(reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-3)));
    return;
  }
  if (auto setAwareness =
          win32::systemFunction<SetAwarenessFn>(L"shcore.dll", "SetProcessDpiAwareness")) {
    setAwareness(kProcessPerMonitorDpiAware);
    return;
  }
  if (auto setAware = win32::systemFunction<SetAwareFn>(L"user32.dll", "SetProcessDPIAware"))
    setAware();
}

// Menus follow the system's dark mode from build 17763 on. The function has no name, only
// ordinal 135 of uxtheme.dll: AllowDarkModeForApp(BOOL) on 17763, SetPreferredAppMode(mode)
// later; for both, 1 means "dark allowed".
void allowDarkMenus() {
  if (win32::windowsBuild() < win32::kFirstDarkModeBuild) return;
  using AllowDarkFn = int(WINAPI*)(int);
  if (auto allow = win32::systemFunction<AllowDarkFn>(L"uxtheme.dll", MAKEINTRESOURCEA(135)))
    allow(1);
}

}  // namespace

Result<void> fillRandom(std::span<std::uint8_t> out) {
  static const auto processPrng =
      win32::systemFunction<ProcessPrngFn>(L"bcryptprimitives.dll", "ProcessPrng");
  if (processPrng) {
    if (!processPrng(out.data(), out.size())) return Error{"ProcessPrng failed"};
    return {};
  }
  if (out.size() > std::numeric_limits<ULONG>::max())
    return Error{"random request too large for BCryptGenRandom"};
  const NTSTATUS status = BCryptGenRandom(nullptr, out.data(), static_cast<ULONG>(out.size()),
                                          BCRYPT_USE_SYSTEM_PREFERRED_RNG);
  if (status < 0) {
    char code[16];
    std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(status));
    return Error{std::string("BCryptGenRandom failed with status ") + code};
  }
  return {};
}

Result<void> runOnWorker(std::size_t stackBytes, const std::function<void()>& work) {
  HANDLE thread =
      CreateThread(nullptr, stackBytes, runWork, const_cast<std::function<void()>*>(&work),
                   STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  if (!thread) return Error{win32::systemErrorText(GetLastError())};
  WaitForSingleObject(thread, INFINITE);
  CloseHandle(thread);
  return {};
}

Result<bool> createEventLoop() {
  if (GetCurrentThreadId() != g_mainThreadId)
    return Error{"the event loop must be created on the main thread"};
  makeProcessDpiAware();
  allowDarkMenus();
  return webview2::probeWebViewRuntime();
}

Result<int> runEventLoop(const std::function<void()>& ready) {
  MSG message{};
  // Makes sure the thread has its message queue before posting to it.
  PeekMessageW(&message, nullptr, WM_USER, WM_USER, PM_NOREMOVE);
  PostThreadMessageW(GetCurrentThreadId(), kReadyMessage, 0, 0);

  BOOL got;
  while ((got = GetMessageW(&message, nullptr, 0, 0)) > 0) {
    if (message.hwnd == nullptr && message.message == kReadyMessage) {
      ready();
      continue;
    }
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  if (got < 0) return Error{"the message loop failed: " + win32::systemErrorText(GetLastError())};
  return static_cast<int>(message.wParam);
}

void exitProcess(int code) {
  std::fflush(nullptr);
  ExitProcess(static_cast<UINT>(code));
}

}  // namespace korvinel::platform
