/*
 * Creates the program's top-level windows and the child container for the web view, and handles
 * their sizing, theme, icon and full-screen state. A shared static procedure stores each window
 * handle in its MainWindow during WM_NCCREATE and passes later messages to handle or
 * handleContainer. Size, focus and theme changes reach the web view layer through handlers set
 * from outside. The container can be created only while the main window exists. A count of open
 * windows ends the message loop when the last one is destroyed.
 */
#include "main_window.h"

#include <dwmapi.h>

#include <cmath>
#include <cstdint>
#include <utility>

#include "../../web_view.h"
#include "../../webview2_rules.h"
#include "icon.h"
#include "system.h"

namespace korvinel::win32 {

namespace {

constexpr wchar_t kWindowClass[] = L"KorvinelWindow";
constexpr wchar_t kContainerClass[] = L"KorvinelWebViewContainer";
constexpr DWORD kWindowStyle = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;
constexpr DWORD kWindowExStyle = 0;
constexpr UINT kDefaultDpi = 96;

// Windows that exist; the loop ends when the last one is destroyed.
int g_openWindows = 0;

// Owns the MainWindow objects that create returns. Entries are not removed when a window is
// destroyed, so those pointers stay valid, with m_window null.
std::vector<std::unique_ptr<MainWindow>>& windowObjects() {
  static std::vector<std::unique_ptr<MainWindow>> objects;
  return objects;
}

UINT primaryMonitorDpi() {
  using GetDpiForMonitorFn = HRESULT(WINAPI*)(HMONITOR, int, UINT*, UINT*);
  constexpr int kEffectiveDpi = 0;
  HMONITOR primary = MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY);
  // Looked up at run time because Windows before 8.1 lacks the function. If it is absent, fails or
  // reports 0, the screen's LOGPIXELSX is used, and after that 96.
  if (auto getDpi = systemFunction<GetDpiForMonitorFn>(L"shcore.dll", "GetDpiForMonitor")) {
    UINT x = 0, y = 0;
    if (SUCCEEDED(getDpi(primary, kEffectiveDpi, &x, &y)) && x > 0) return x;
  }
  ScreenDc screen;
  const int dpi = screen ? GetDeviceCaps(screen.get(), LOGPIXELSX) : 0;
  return dpi > 0 ? static_cast<UINT>(dpi) : kDefaultDpi;
}

UINT windowDpi(HWND window) {
  using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
  // The lookup runs once. A result of 0 means the window handle was not valid, and the primary
  // monitor's DPI stands in.
  static const auto getDpi = systemFunction<GetDpiForWindowFn>(L"user32.dll", "GetDpiForWindow");
  if (getDpi) {
    if (const UINT dpi = getDpi(window); dpi > 0) return dpi;
  }
  return primaryMonitorDpi();
}

// An absent value, or one that is not a DWORD, gives nullopt, which titleBarTheme can tell apart
// from a stored 0.
std::optional<std::uint32_t> appsUseLightTheme() {
  DWORD value = 0;
  DWORD size = sizeof(value);
  if (RegGetValueW(HKEY_CURRENT_USER,
                   L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
                   L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &value, &size) != ERROR_SUCCESS)
    return std::nullopt;
  return value;
}

// uxtheme.dll ordinal 132, ShouldAppsUseDarkMode, exists from build 17763 on.
bool systemReportsDarkApps() {
  if (windowsBuild() < kFirstDarkModeBuild) return false;
  using ShouldAppsUseDarkModeFn = bool(WINAPI*)();
  auto shouldUseDark =
      systemFunction<ShouldAppsUseDarkModeFn>(L"uxtheme.dll", MAKEINTRESOURCEA(132));
  return shouldUseDark && shouldUseDark();
}

bool highContrastOn() {
  HIGHCONTRASTW contrast{};
  contrast.cbSize = sizeof(contrast);
  return SystemParametersInfoW(SPI_GETHIGHCONTRAST, sizeof(contrast), &contrast, 0) &&
         (contrast.dwFlags & HCF_HIGHCONTRASTON);
}

// Dark title bars exist from build 17763 on: attribute 20 from build 18985, 19 before it.
void applyTitleBarTheme(HWND window, Theme theme) {
  if (windowsBuild() < kFirstDarkModeBuild) return;
  const BOOL dark = theme == Theme::Dark;
  constexpr DWORD kUseImmersiveDarkMode = 20;
  constexpr DWORD kUseImmersiveDarkModeBefore20H1 = 19;
  // The first call's result picks the attribute, so no second build check is needed.
  if (FAILED(DwmSetWindowAttribute(window, kUseImmersiveDarkMode, &dark, sizeof(dark))))
    DwmSetWindowAttribute(window, kUseImmersiveDarkModeBefore20H1, &dark, sizeof(dark));
}

// The client area in the colour scheme's background (the system's window colour in high
// contrast), so that until the web view paints, and when it cannot, the window is a calm empty
// one rather than whatever the screen held.
void paintBackground(HWND window, HDC dc, Theme theme) {
  RECT area{};
  GetClientRect(window, &area);
  const std::uint32_t rgb = schemeBackground(theme);
  // The scheme colour is 0xRRGGBB, while COLORREF keeps red in the low byte: 0x1E2A3B becomes
  // 0x003B2A1E.
  const COLORREF colour =
      highContrastOn() ? GetSysColor(COLOR_WINDOW) : RGB(rgb >> 16, (rgb >> 8) & 0xFF, rgb & 0xFF);
  // The stock DC_BRUSH paints in the colour set on the device context, so there is no brush to
  // create or free on each erase.
  SetDCBrushColor(dc, colour);
  FillRect(dc, &area, static_cast<HBRUSH>(GetStockObject(DC_BRUSH)));
}

bool registerClasses(HINSTANCE instance, WNDPROC windowProc, WNDPROC containerProc) {
  // Registration runs on the first call only; later calls get the same result whatever arguments
  // they pass.
  static const bool registered = [&] {
    // No background brush: the windows paint their background in the theme's colour.
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.style = CS_HREDRAW | CS_VREDRAW;
    windowClass.lpfnWndProc = windowProc;
    windowClass.hInstance = instance;
    windowClass.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
    windowClass.lpszClassName = kWindowClass;

    // Copied before the changes below, so the container shares the window's style, instance and
    // cursor.
    WNDCLASSEXW containerClass = windowClass;
    containerClass.lpfnWndProc = containerProc;
    containerClass.lpszClassName = kContainerClass;
    return RegisterClassExW(&windowClass) != 0 && RegisterClassExW(&containerClass) != 0;
  }();
  return registered;
}

}  // namespace

SIZE outerSizeForClient(SIZE client, DWORD style, DWORD exStyle, UINT dpi) {
  using AdjustForDpiFn = BOOL(WINAPI*)(LPRECT, DWORD, BOOL, DWORD, UINT);
  static const auto adjustForDpi =
      systemFunction<AdjustForDpiFn>(L"user32.dll", "AdjustWindowRectExForDpi");
  // The rectangle grows outwards from the client area, so left and top can turn negative and the
  // size is a difference. With 8-pixel borders and 31 pixels on top, 800 x 600 becomes {-8, -31,
  // 808, 608}, that is 816 x 639.
  RECT rect{0, 0, client.cx, client.cy};
  if (!adjustForDpi || !adjustForDpi(&rect, style, FALSE, exStyle, dpi))
    AdjustWindowRectEx(&rect, style, FALSE, exStyle);
  return SIZE{rect.right - rect.left, rect.bottom - rect.top};
}

// The settings are read afresh on each call, which lets refreshTheme notice a change.
Theme systemTitleBarTheme() {
  return titleBarTheme(appsUseLightTheme(), systemReportsDarkApps(), highContrastOn());
}

// Instantiated once for each window class: slot is the member that receives the handle, handler
// the method that gets the messages.
template <HWND MainWindow::*slot, MainWindow::Handler handler>
LRESULT CALLBACK MainWindow::procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    auto* self = static_cast<MainWindow*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
    // The slot is filled before the handler runs, so the handler can already use its own handle
    // for WM_NCCREATE.
    self->*slot = window;
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
  }
  auto* self = reinterpret_cast<MainWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  // Some messages, such as the first WM_GETMINMAXINFO, arrive before WM_NCCREATE has stored the
  // object, and others may follow once WM_NCDESTROY has cleared it.
  if (!self) return DefWindowProcW(window, message, wParam, lParam);
  return (self->*handler)(message, wParam, lParam);
}

MainWindow::MainWindow(const WindowDefinition& window) : m_definition(window) {}

MainWindow::~MainWindow() = default;

Result<MainWindow*> MainWindow::create(const WindowDefinition& window,
                                       const std::optional<WindowIcon>& icon) {
  HINSTANCE instance = GetModuleHandleW(nullptr);
  if (!registerClasses(instance, procedure<&MainWindow::m_window, &MainWindow::handle>,
                       procedure<&MainWindow::m_container, &MainWindow::handleContainer>))
    return Error{"cannot register the window classes: " + systemErrorText(GetLastError())};

  // Declared before `created`, so if an exception unwinds, the window is destroyed first and its
  // last messages still find a live object.
  std::unique_ptr<MainWindow> object(new MainWindow(window));
  const UINT dpi = primaryMonitorDpi();
  // 96 DPI is a scale of 1, so 144 DPI gives 1.5. The client size is scaled first and the frame
  // for the same DPI is added afterwards.
  const double scale = static_cast<double>(dpi) / kDefaultDpi;
  const SIZE outer = outerSizeForClient(
      SIZE{logicalToPhysical(window.width, scale), logicalToPhysical(window.height, scale)},
      kWindowStyle, kWindowExStyle, dpi);

  const std::wstring title = widen(window.title);
  UniqueWindow created(CreateWindowExW(kWindowExStyle, kWindowClass, title.c_str(), kWindowStyle,
                                       CW_USEDEFAULT, CW_USEDEFAULT, outer.cx, outer.cy, nullptr,
                                       nullptr, instance, object.get()));
  if (!created) return Error{"CreateWindowExW failed: " + systemErrorText(GetLastError())};

  if (icon) {
    // WM_SETICON does not take ownership, so the object keeps the icon alive for the window. If it
    // cannot be made, the window keeps the default icon.
    object->m_icon = createIconFromPixels(*icon);
    if (object->m_icon) {
      SendMessageW(created.get(), WM_SETICON, ICON_BIG,
                   reinterpret_cast<LPARAM>(object->m_icon.get()));
      SendMessageW(created.get(), WM_SETICON, ICON_SMALL,
                   reinterpret_cast<LPARAM>(object->m_icon.get()));
    }
  }
  // The theme is set before the window shows, so a dark title bar is dark from the start.
  object->m_theme = window.theme.value_or(systemTitleBarTheme());
  applyTitleBarTheme(created.get(), object->m_theme);

  // From here the user's close destroys the window.
  HWND shown = created.release();
  ShowWindow(shown, SW_SHOWNORMAL);
  // Paints at once instead of waiting for the message loop, so the background is there before
  // create returns.
  UpdateWindow(shown);

  MainWindow* result = object.get();
  windowObjects().push_back(std::move(object));
  return result;
}

Result<HWND> MainWindow::createContainer() {
  if (!m_window) return Error{"the main window is gone"};
  // A repeated call returns the existing container. After destroyContainer the member is null
  // again and a new one is made.
  if (m_container) return m_container;
  RECT client{};
  GetClientRect(m_window, &client);
  // The last argument lets procedure set m_container during WM_NCCREATE, which is why no
  // assignment follows.
  HWND container = CreateWindowExW(0, kContainerClass, L"", WS_CHILD | WS_CLIPCHILDREN | WS_VISIBLE,
                                   0, 0, client.right - client.left, client.bottom - client.top,
                                   m_window, nullptr, GetModuleHandleW(nullptr), this);
  if (!container)
    return Error{"cannot create the web view container: " + systemErrorText(GetLastError())};
  SetWindowPos(container, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  return container;
}

void MainWindow::destroyContainer() {
  // DestroyWindow sends WM_NCDESTROY, where handleContainer clears m_container, so a second call
  // does nothing.
  if (m_container) DestroyWindow(m_container);
}

// Holds one handler, replaced by each call. An empty function restores the fallback of focusing
// the container's first child.
void MainWindow::setContainerFocusHandler(std::function<void()> handler) {
  m_containerFocusHandler = std::move(handler);
}

// The handler gets the container's client size in physical pixels, on WM_SIZE. It is not called
// with the current size when it is set.
void MainWindow::setContainerResizedHandler(std::function<void(SIZE)> handler) {
  m_containerResizedHandler = std::move(handler);
}

// Called only when the theme changes, so a caller that needs the current theme at the start must
// obtain it separately.
void MainWindow::setThemeChangedHandler(std::function<void(Theme)> handler) {
  m_themeChangedHandler = std::move(handler);
}

void MainWindow::enterFullScreen() {
  // Entering twice would overwrite the saved placement and styles with the full-screen ones, and
  // leaving could not restore the window.
  if (!m_window || m_fullScreen) return;
  MONITORINFO monitor{};
  monitor.cbSize = sizeof(monitor);
  m_savedPlacement.length = sizeof(m_savedPlacement);
  // Both queries come before any change, so a failure leaves the window untouched and still in its
  // normal state.
  if (!GetWindowPlacement(m_window, &m_savedPlacement) ||
      !GetMonitorInfoW(MonitorFromWindow(m_window, MONITOR_DEFAULTTONEAREST), &monitor))
    return;
  m_savedStyle = GetWindowLongPtrW(m_window, GWL_STYLE);
  m_savedExStyle = GetWindowLongPtrW(m_window, GWL_EXSTYLE);
  // Only the caption and frame bits are removed; the complete old styles stay saved and are put
  // back as a whole.
  SetWindowLongPtrW(m_window, GWL_STYLE,
                    m_savedStyle & ~static_cast<LONG_PTR>(WS_CAPTION | WS_THICKFRAME));
  SetWindowLongPtrW(m_window, GWL_EXSTYLE,
                    m_savedExStyle & ~static_cast<LONG_PTR>(WS_EX_DLGMODALFRAME | WS_EX_WINDOWEDGE |
                                                            WS_EX_CLIENTEDGE | WS_EX_STATICEDGE));
  // rcMonitor covers the whole monitor, including the taskbar, which rcWork would leave out. On a
  // second monitor spanning 1920 to 3840, the window goes to x = 1920 with width 1920.
  const RECT& area = monitor.rcMonitor;
  m_fullScreen = true;
  // SWP_FRAMECHANGED is needed for the new styles to take effect, since Windows caches the frame.
  SetWindowPos(m_window, HWND_TOP, area.left, area.top, area.right - area.left,
               area.bottom - area.top, SWP_NOACTIVATE | SWP_FRAMECHANGED);
}

void MainWindow::leaveFullScreen() {
  if (!m_window || !m_fullScreen) return;
  m_fullScreen = false;
  // The styles return before the placement, so the restored rectangle applies to a window that has
  // its frame again.
  SetWindowLongPtrW(m_window, GWL_STYLE, m_savedStyle);
  SetWindowLongPtrW(m_window, GWL_EXSTYLE, m_savedExStyle);
  // The placement also records the show state, so a window that was maximised becomes maximised
  // again.
  SetWindowPlacement(m_window, &m_savedPlacement);
  SetWindowPos(m_window, nullptr, 0, 0, 0, 0,
               SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOOWNERZORDER | SWP_NOACTIVATE |
                   SWP_FRAMECHANGED);
}

void MainWindow::minimumTrackSize(MINMAXINFO& info) const {
  // With no minimum defined, the limits the system filled in stay as they are.
  if (!m_definition.minWidth && !m_definition.minHeight) return;
  const UINT dpi = windowDpi(m_window);
  const double scale = static_cast<double>(dpi) / kDefaultDpi;
  // The current styles are read rather than the creation ones, so the frame added in full screen
  // is the reduced one.
  const LONG style = static_cast<LONG>(GetWindowLongPtrW(m_window, GWL_STYLE));
  const LONG exStyle = static_cast<LONG>(GetWindowLongPtrW(m_window, GWL_EXSTYLE));
  const SIZE outer =
      outerSizeForClient(SIZE{logicalToPhysical(m_definition.minWidth.value_or(0), scale),
                              logicalToPhysical(m_definition.minHeight.value_or(0), scale)},
                         static_cast<DWORD>(style), static_cast<DWORD>(exStyle), dpi);
  // A missing side counts as 0 only for the calculation and its system limit is left alone: with
  // just a minimum width, only x is written.
  if (m_definition.minWidth) info.ptMinTrackSize.x = outer.cx;
  if (m_definition.minHeight) info.ptMinTrackSize.y = outer.cy;
}

void MainWindow::refreshTheme() {
  // A theme fixed in the definition wins, so system changes then have no effect.
  const Theme theme = m_definition.theme.value_or(systemTitleBarTheme());
  // WM_SETTINGCHANGE arrives for many unrelated settings; this avoids needless repaints and
  // handler calls.
  if (theme == m_theme) return;
  m_theme = theme;
  applyTitleBarTheme(m_window, theme);
  // The frame is redrawn so the title bar shows the new theme without waiting for activation.
  SetWindowPos(m_window, nullptr, 0, 0, 0, 0,
               SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
  // Both windows erase with m_theme, so it has to be updated before they are invalidated.
  for (HWND painted : {m_window, m_container})
    if (painted) InvalidateRect(painted, nullptr, TRUE);
  // Runs last, when the title bar and m_theme already show the new theme.
  if (m_themeChangedHandler) m_themeChangedHandler(theme);
}

LRESULT MainWindow::handle(UINT message, WPARAM wParam, LPARAM lParam) {
  // Kept in a local because WM_NCDESTROY clears m_window while DefWindowProcW still needs the
  // handle.
  const HWND window = m_window;
  switch (message) {
    case WM_NCCREATE:
      // Counted here and taken back in WM_NCDESTROY, so the number follows the real lifetime of
      // the windows.
      ++g_openWindows;
      break;
    case WM_GETMINMAXINFO:
      minimumTrackSize(*reinterpret_cast<MINMAXINFO*>(lParam));
      return 0;
    case WM_ERASEBKGND:
      paintBackground(window, reinterpret_cast<HDC>(wParam), m_theme);
      // A nonzero result tells Windows that the background is already erased.
      return 1;
    case WM_SIZE:
      // Resizing the container sends it its own WM_SIZE, which is how the resize handler learns
      // the new size. Minimising reports 0 x 0, and that is passed on too.
      if (m_container)
        SetWindowPos(m_container, nullptr, 0, 0, LOWORD(lParam), HIWORD(lParam),
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
      return 0;
    case WM_SETFOCUS:
      // Focus moves on to the container, which gives it to its handler or its first child.
      if (m_container) SetFocus(m_container);
      return 0;
    case WM_DPICHANGED: {
      // A per-monitor aware window takes the size the system suggests for the new monitor.
      const RECT* suggested = reinterpret_cast<const RECT*>(lParam);
      SetWindowPos(window, nullptr, suggested->left, suggested->top,
                   suggested->right - suggested->left, suggested->bottom - suggested->top,
                   SWP_NOZORDER | SWP_NOACTIVATE);
      return 0;
    }
    case WM_SETTINGCHANGE:
      // The message still goes on to DefWindowProcW after the refresh.
      refreshTheme();
      break;
    case WM_NCDESTROY:
      // This is the last message for the window. Clearing the pointer keeps anything later away
      // from the object, and null members make methods such as enterFullScreen return at once.
      SetWindowLongPtrW(window, GWLP_USERDATA, 0);
      m_window = nullptr;
      m_container = nullptr;
      // No window left: the loop ends and the process exits with 0.
      if (--g_openWindows == 0) PostQuitMessage(0);
      break;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

LRESULT MainWindow::handleContainer(UINT message, WPARAM wParam, LPARAM lParam) {
  // Kept in a local for the same reason as in handle: m_container is cleared before the default
  // procedure runs.
  const HWND container = m_container;
  switch (message) {
    case WM_SETFOCUS:
      // With neither a handler nor a child window, the focus stays on the container itself.
      if (m_containerFocusHandler) {
        m_containerFocusHandler();
      } else if (HWND child = GetWindow(container, GW_CHILD)) {
        SetFocus(child);
      }
      return 0;
    case WM_ERASEBKGND:
      paintBackground(container, reinterpret_cast<HDC>(wParam), m_theme);
      return 1;
    case WM_SIZE:
      if (m_containerResizedHandler)
        m_containerResizedHandler(SIZE{LOWORD(lParam), HIWORD(lParam)});
      return 0;
    case WM_NCDESTROY:
      SetWindowLongPtrW(container, GWLP_USERDATA, 0);
      // Lets createContainer build a new container later; the handlers stay set and serve that one
      // too.
      m_container = nullptr;
      break;
  }
  return DefWindowProcW(container, message, wParam, lParam);
}

}  // namespace korvinel::win32
