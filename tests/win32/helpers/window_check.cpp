// The main window object of the Windows backend, in-process under Wine: the title-bar theme
// and its re-reading on WM_SETTINGCHANGE, the web view container (size, place, focus hand-on),
// full screen and back, and the end of the loop when the window is destroyed.
// Prints one line per check and exits with 1 when any fails.

#include <windows.h>

#include <cstdio>
#include <string>

#include "common/check.h"
#include "platform/win32/main_window.h"

using korvinel::tests::check;

namespace {

using korvinel::Theme;
using korvinel::WindowDefinition;
using korvinel::win32::MainWindow;

// Under HKEY_CURRENT_USER this is the user's real setting, which main saves before the checks and
// puts back afterwards.
constexpr wchar_t kPersonalize[] =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";

// Only writes the value, creating the key if needed. No window is told, so checkTheme sends
// WM_SETTINGCHANGE itself.
void setAppsUseLightTheme(DWORD value) {
  RegSetKeyValueW(HKEY_CURRENT_USER, kPersonalize, L"AppsUseLightTheme", REG_DWORD, &value,
                  sizeof(value));
}

// A client rectangle starts at 0,0, so right and bottom are already the size.
SIZE clientSize(HWND window) {
  RECT rect{};
  GetClientRect(window, &rect);
  return SIZE{rect.right, rect.bottom};
}

// Handles what is queued without waiting for more. A WM_QUIT that was taken out is posted again
// with its exit code, so the next reader of the queue still sees it; the return is needed because
// the loop would otherwise fetch that same message forever.
void drain() {
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    if (message.message == WM_QUIT) {
      PostQuitMessage(static_cast<int>(message.wParam));
      return;
    }
    DispatchMessageW(&message);
  }
}

// The minimum height of 600 is above the height of 480, so the checks measure the real client area
// instead of counting on 640x480. The theme is left at its default; checkTheme sets it for the
// forced case.
WindowDefinition definition() {
  WindowDefinition window;
  window.title = "Window check";
  window.width = 640;
  window.height = 480;
  window.minWidth = 375;
  window.minHeight = 600;
  return window;
}

void checkTheme() {
  // Written before the window is created, so that its first theme comes from a known setting.
  setAppsUseLightTheme(0);
  auto created = MainWindow::create(definition(), std::nullopt);
  check(created.ok(), "window created");
  if (!created) return;
  MainWindow& window = *created.value();
  check(window.theme() == Theme::Dark, "AppsUseLightTheme 0 gives a dark title bar");

  int calls = 0;
  // Starts as Dark, so the Light expected below can only come from the handler.
  Theme announced = Theme::Dark;
  window.setThemeChangedHandler([&](Theme theme) { ++calls, announced = theme; });
  // A message sent to a window of the same thread runs its procedure directly, so calls is up to
  // date when SendMessageW returns and no message loop is needed. The setting is still 0 here,
  // which makes this the unchanged case.
  SendMessageW(window.handle(), WM_SETTINGCHANGE, 0,
               reinterpret_cast<LPARAM>(L"ImmersiveColorSet"));
  check(calls == 0, "an unchanged setting announces nothing");
  setAppsUseLightTheme(1);
  SendMessageW(window.handle(), WM_SETTINGCHANGE, 0,
               reinterpret_cast<LPARAM>(L"ImmersiveColorSet"));
  check(calls == 1 && announced == Theme::Light && window.theme() == Theme::Light,
        "WM_SETTINGCHANGE re-reads the theme and announces the change");
  DestroyWindow(window.handle());

  WindowDefinition forced = definition();
  // The setting is 1 (light) by now, so a dark result can only come from the definition.
  forced.theme = Theme::Dark;
  auto forcedWindow = MainWindow::create(forced, std::nullopt);
  check(forcedWindow.ok() && forcedWindow.value()->theme() == Theme::Dark,
        "a forced theme wins over the system's");
  if (forcedWindow) DestroyWindow(forcedWindow.value()->handle());
  drain();
}

void checkContainer() {
  auto created = MainWindow::create(definition(), std::nullopt);
  if (!created) return check(false, "window created");
  MainWindow& window = *created.value();
  HWND main = window.handle();
  check(window.container() == nullptr, "no container before it is asked for");

  SIZE resized{};
  // Set before the container exists and before the resize below; resized stays 0x0 until the
  // handler runs.
  window.setContainerResizedHandler([&](SIZE size) { resized = size; });
  auto container = window.createContainer();
  check(container.ok() && window.container() == container.value(), "container created");
  if (!container) return;
  HWND box = container.value();
  const SIZE client = clientSize(main);
  const SIZE inner = clientSize(box);
  check(inner.cx == client.cx && inner.cy == client.cy, "container fills the client area");
  const LONG style = static_cast<LONG>(GetWindowLongPtrW(box, GWL_STYLE));
  // Comparing with the whole mask demands all three bits; a plain test for non-zero would accept
  // one of them.
  check((style & (WS_CHILD | WS_CLIPCHILDREN | WS_VISIBLE)) ==
            (WS_CHILD | WS_CLIPCHILDREN | WS_VISIBLE),
        "container is a visible child that clips its children");
  // GW_CHILD gives the child highest in the z-order, not the first one created.
  check(GetWindow(main, GW_CHILD) == box, "container is at the top of the children");

  // The size messages are handled inside this call, so both windows can be measured right after
  // it. 900x800 is the outer size, hence the comparison with the measured client area.
  SetWindowPos(main, nullptr, 0, 0, 900, 800, SWP_NOMOVE | SWP_NOZORDER);
  const SIZE grown = clientSize(main);
  const SIZE followed = clientSize(box);
  check(followed.cx == grown.cx && followed.cy == grown.cy && resized.cx == grown.cx &&
            resized.cy == grown.cy,
        "container follows the client area and reports its new size");

  // Gives the container a child that can take the focus. Being a child of box, it is destroyed
  // together with it.
  HWND edit = CreateWindowExW(0, L"EDIT", L"", WS_CHILD | WS_VISIBLE, 0, 0, 100, 20, box, nullptr,
                              nullptr, nullptr);
  // The focus leaves the window first, so that giving it back sends WM_SETFOCUS again.
  SetForegroundWindow(main);
  SetFocus(nullptr);
  SetFocus(main);
  check(GetFocus() == edit, "focus on the window is handed through the container to its child");
  // From here the handler receives the focus instead of the edit control. At least one call is
  // enough, since the number of focus messages is not what is tested.
  int focusCalls = 0;
  window.setContainerFocusHandler([&] { ++focusCalls; });
  SetFocus(nullptr);
  SetFocus(main);
  check(focusCalls >= 1, "a focus handler takes over the hand-on");

  // Taken right before full screen, as the place to which leaving it must return exactly.
  RECT before{};
  GetWindowRect(main, &before);
  window.enterFullScreen();
  MONITORINFO monitor{};
  monitor.cbSize = sizeof(monitor);
  GetMonitorInfoW(MonitorFromWindow(main, MONITOR_DEFAULTTONEAREST), &monitor);
  RECT full{};
  GetWindowRect(main, &full);
  // rcMonitor is the whole monitor including the taskbar, unlike rcWork. WS_CAPTION consists of
  // two style bits, and both must be gone.
  check(window.isFullScreen() && EqualRect(&full, &monitor.rcMonitor) &&
            !(GetWindowLongPtrW(main, GWL_STYLE) & WS_CAPTION),
        "full screen covers the monitor without a frame");
  window.leaveFullScreen();
  RECT after{};
  GetWindowRect(main, &after);
  check(!window.isFullScreen() && EqualRect(&after, &before) &&
            (GetWindowLongPtrW(main, GWL_STYLE) & WS_OVERLAPPEDWINDOW) == WS_OVERLAPPEDWINDOW,
        "leaving full screen restores frame and place");

  // Only the container may go; IsWindow confirms that the main window's handle is still valid.
  window.destroyContainer();
  check(window.container() == nullptr && IsWindow(main),
        "destroying the container keeps the window");

  drain();
  DestroyWindow(main);
  MSG message{};
  const bool quit = PeekMessageW(&message, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE);
  // The MainWindow object outlives its system window, so handle() can still be called and must
  // have become null.
  check(quit && message.wParam == 0 && window.handle() == nullptr,
        "destroying the last window ends the loop with 0");
}

}  // namespace

int main() {
  DWORD saved = 1;
  DWORD size = sizeof(saved);
  // Remembers whether the value existed at all, not just what it was. This has to run before
  // checkTheme overwrites it.
  const bool hadValue = RegGetValueW(HKEY_CURRENT_USER, kPersonalize, L"AppsUseLightTheme",
                                     RRF_RT_REG_DWORD, nullptr, &saved, &size) == ERROR_SUCCESS;
  checkTheme();
  checkContainer();
  // A value that was absent is deleted rather than set to a default, so the registry ends as it
  // was found.
  if (hadValue)
    setAppsUseLightTheme(saved);
  else
    RegDeleteKeyValueW(HKEY_CURRENT_USER, kPersonalize, L"AppsUseLightTheme");
  std::fflush(stdout);
  return korvinel::tests::verdict();
}
