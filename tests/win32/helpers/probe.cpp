// Looks at the running client from outside, as a second Windows process under Wine, and
// prints what it finds as key=value lines for the test driver.
//   probe window <timeout-ms>   the main window: sizes, limits, styles
//   probe dialog <timeout-ms>   the "Error" task dialog: owner and every child's class and text

#include <windows.h>

#include <cstdio>
#include <string>

#include "common/text.h"
#include "utf8.h"

namespace {

// One line per value (escaped), in UTF-8.
std::string lineOf(const std::wstring& text) {
  return korvinel::tests::escaped(korvinel::utf8FromWide(text));
}

// Asks the window itself with WM_GETTEXT, because GetWindowTextW does not fetch the text of
// controls in another process. The wait is limited to two seconds so that a hung client cannot
// hang the probe. The buffer starts zeroed, so no answer reads as empty text; anything beyond 2047
// characters is cut.
std::wstring windowText(HWND window) {
  wchar_t buffer[2048] = {};
  SendMessageTimeoutW(window, WM_GETTEXT, 2048, reinterpret_cast<LPARAM>(buffer), SMTO_BLOCK, 2000,
                      nullptr);
  return buffer;
}

std::wstring className(HWND window) {
  wchar_t buffer[256] = {};
  GetClassNameW(window, buffer, 256);
  return buffer;
}

// Polls find until it returns a window or the time is up, then gives nullptr. It looks at least
// once, even with a timeout of 0. With 250 ms it looks at about 0, 100 and 200 ms and gives up at
// about 300, since the pause is not shortened.
template <typename Find>
HWND waitFor(DWORD timeoutMs, Find find) {
  const ULONGLONG end = GetTickCount64() + timeoutMs;
  do {
    if (HWND found = find()) return found;
    Sleep(100);
  } while (GetTickCount64() < end);
  return nullptr;
}

// Matches by class alone, whatever the title. A window that exists but is still hidden counts as
// absent, so waitFor keeps polling until it is shown.
HWND mainWindow() {
  HWND window = FindWindowW(L"KorvinelWindow", nullptr);
  return window && IsWindowVisible(window) ? window : nullptr;
}

// Per-monitor aware like the client, so that sizes are read in physical pixels.
void becomeDpiAware() {
  using SetContextFn = BOOL(WINAPI*)(HANDLE);
  using SetAwareFn = BOOL(WINAPI*)();
  // The functions are looked up at run time, so the probe also starts where user32 does not export
  // them. Each later attempt is made only when the earlier ones are missing or refused.
  HMODULE user32 = GetModuleHandleW(L"user32.dll");
  auto setContext = reinterpret_cast<SetContextFn>(
      reinterpret_cast<void*>(GetProcAddress(user32, "SetProcessDpiAwarenessContext")));
  if (setContext && setContext(reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-4)))) return;
  if (setContext && setContext(reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-3)))) return;
  auto setAware = reinterpret_cast<SetAwareFn>(
      reinterpret_cast<void*>(GetProcAddress(user32, "SetProcessDPIAware")));
  if (setAware) setAware();
}

void printSize(const char* key, LONG width, LONG height) {
  std::printf("%s=%ldx%ld\n", key, width, height);
}

SIZE clientSize(HWND window) {
  RECT client{};
  GetClientRect(window, &client);
  return SIZE{client.right - client.left, client.bottom - client.top};
}

int probeWindow(DWORD timeoutMs) {
  HWND window = waitFor(timeoutMs, mainWindow);
  // The error goes to stdout as a key=value line like the results, so the driver reads it the same
  // way.
  if (!window) {
    std::printf("error=no visible main window\n");
    return 1;
  }
  // The window shows at once; give the client's own set-up a moment to finish.
  Sleep(500);
  std::printf("title=%s\n", lineOf(windowText(window)).c_str());
  const SIZE client = clientSize(window);
  printSize("client", client.cx, client.cy);
  const LONG_PTR style = GetWindowLongPtrW(window, GWL_STYLE);
  std::printf("style=0x%08lX\n", static_cast<unsigned long>(style));
  std::printf("exStyle=0x%08lX\n",
              static_cast<unsigned long>(GetWindowLongPtrW(window, GWL_EXSTYLE)));
  // Handle values change from run to run, so only their presence is printed.
  std::printf("classBrush=%s\n", GetClassLongPtrW(window, GCLP_HBRBACKGROUND) ? "set" : "none");
  std::printf("menu=%s\n", GetMenu(window) ? "set" : "none");

  // Asks the client for its limits as the system would, with the largest tracking size filled in
  // beforehand. A client that leaves the maximum alone returns systemMax; minTrack stays 0x0 if it
  // sets no minimum.
  MINMAXINFO limits{};
  limits.ptMaxTrackSize = POINT{GetSystemMetrics(SM_CXMAXTRACK), GetSystemMetrics(SM_CYMAXTRACK)};
  const POINT systemMax = limits.ptMaxTrackSize;
  SendMessageW(window, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&limits));
  printSize("minTrack", limits.ptMinTrackSize.x, limits.ptMinTrackSize.y);
  std::printf(
      "maxTrackUnchanged=%d\n",
      limits.ptMaxTrackSize.x == systemMax.x && limits.ptMaxTrackSize.y == systemMax.y ? 1 : 0);

  // The system keeps a resizable window at its minimum tracking size; ask for far less.
  RECT before{};
  // The outer size is saved because SetWindowPos takes outer sizes, while the printed ones are
  // client areas without the frame. After the way back, clientRestored can be compared with
  // client.
  GetWindowRect(window, &before);
  SetWindowPos(window, nullptr, 0, 0, 40, 40, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  const SIZE smallest = clientSize(window);
  printSize("clientAtMinimum", smallest.cx, smallest.cy);
  SetWindowPos(window, nullptr, 0, 0, before.right - before.left, before.bottom - before.top,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  const SIZE restored = clientSize(window);
  printSize("clientRestored", restored.cx, restored.cy);
  return 0;
}

// Passed through EnumWindows: process is the input, found and count are the results.
struct DialogSearch {
  DWORD process;
  HWND found;
  int count;
};

// Class #32770 is the system's dialog class. Process and visibility are tested first, so
// windowText sends its message only to a dialog of the client. Returning TRUE keeps the
// enumeration going, so count covers every match and found is the last one.
BOOL CALLBACK findDialog(HWND window, LPARAM parameter) {
  auto* search = reinterpret_cast<DialogSearch*>(parameter);
  DWORD process = 0;
  GetWindowThreadProcessId(window, &process);
  if (process == search->process && IsWindowVisible(window) && className(window) == L"#32770" &&
      windowText(window) == L"Error") {
    search->found = window;
    ++search->count;
  }
  return TRUE;
}

BOOL CALLBACK printChild(HWND child, LPARAM) {
  std::printf("child=%s|%s\n", lineOf(className(child)).c_str(), lineOf(windowText(child)).c_str());
  return TRUE;
}

int probeDialog(DWORD timeoutMs) {
  // The main window comes first because its process id narrows the dialog search. Each wait has
  // the full timeout, so the two together can take twice as long.
  HWND window = waitFor(timeoutMs, mainWindow);
  if (!window) {
    std::printf("error=no visible main window\n");
    return 1;
  }
  DialogSearch search{0, nullptr, 0};
  GetWindowThreadProcessId(window, &search.process);
  HWND dialog = waitFor(timeoutMs, [&] {
    // Each poll enumerates afresh; without the reset, count would add up over the polls.
    search.count = 0;
    EnumWindows(findDialog, reinterpret_cast<LPARAM>(&search));
    return search.found;
  });
  if (!dialog) {
    std::printf("error=no Error dialog\n");
    return 1;
  }
  // Lets the dialog finish building its children and gives a second one time to appear before the
  // final count.
  Sleep(300);
  search.count = 0;
  EnumWindows(findDialog, reinterpret_cast<LPARAM>(&search));
  std::printf("mainVisible=%d\n", IsWindowVisible(window) ? 1 : 0);
  std::printf("owner=%s\n", GetWindow(dialog, GW_OWNER) ? "set" : "none");
  std::printf("dialogs=%d\n", search.count);
  EnumChildWindows(dialog, printChild, 0);
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: probe window|dialog <timeout-ms>\n");
    return 2;
  }
  // Must precede the probing, or sizes could be read scaled.
  becomeDpiAware();
  const std::wstring mode = argv[1];
  const DWORD timeoutMs = static_cast<DWORD>(_wtoi(argv[2]));
  // Stays 2 for an unknown mode, the same code as for a wrong argument count; 1 means that a
  // window was not found.
  int code = 2;
  if (mode == L"window")
    code = probeWindow(timeoutMs);
  else if (mode == L"dialog")
    code = probeDialog(timeoutMs);
  else
    std::fprintf(stderr, "unknown mode\n");
  std::fflush(stdout);
  return code;
}
