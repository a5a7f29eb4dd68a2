#pragma once
// The main window and its web view container, as the web view layer sees them.
//
// Implements: creation from a WindowDefinition (shown and activated at once, default
// position, client size in logical pixels at the primary monitor's scale, minimum size, icon,
// title-bar theme that follows the system), the container child window that follows the client
// area and hands the focus on, full screen on the window's monitor, and the end of the event
// loop when the last window is gone.
// Does not implement: a maximum size, a saved position, menus.

#include <windows.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "../../manifest.h"
#include "../../result.h"
#include "handles.h"

namespace korvinel::win32 {

class MainWindow {
 public:
  // The window object lives until the process ends, also after its window is destroyed, so
  // handlers may keep a reference to it.
  static Result<MainWindow*> create(const WindowDefinition& window,
                                    const std::optional<WindowIcon>& icon);

  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;
  ~MainWindow();

  // Null once the window has been destroyed.
  HWND handle() const { return m_window; }

  // The web view container: created at the client area's size, placed at the top, visible.
  // Null before createContainer and after destroyContainer.
  Result<HWND> createContainer();
  HWND container() const { return m_container; }
  void destroyContainer();

  // Runs whenever the container receives the keyboard focus; by default the focus moves to
  // the container's first child window.
  void setContainerFocusHandler(std::function<void()> handler);
  // Runs after the container has followed a change of the client area, with its new size.
  void setContainerResizedHandler(std::function<void(SIZE)> handler);

  // The title bar's theme: the definition's forced theme, else the system's.
  Theme theme() const { return m_theme; }
  // Runs when WM_SETTINGCHANGE leaves the window with a different theme.
  void setThemeChangedHandler(std::function<void(Theme)> handler);

  // The whole monitor the window is on, without frame; leaving restores frame and placement.
  bool isFullScreen() const { return m_fullScreen; }
  void enterFullScreen();
  void leaveFullScreen();

  // Keeps the web view layer's objects alive for as long as the window object.
  void adopt(std::shared_ptr<void> state) { m_adopted.push_back(std::move(state)); }

 private:
  MainWindow(const WindowDefinition& window);

  using Handler = LRESULT (MainWindow::*)(UINT message, WPARAM wParam, LPARAM lParam);
  // The window procedure of both classes: at WM_NCCREATE it ties the window to the object (the
  // creation parameter) and stores the handle in `slot`; every message goes to `handler`.
  template <HWND MainWindow::*slot, Handler handler>
  static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT handle(UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT handleContainer(UINT message, WPARAM wParam, LPARAM lParam);

  void minimumTrackSize(MINMAXINFO& info) const;
  void refreshTheme();

  const WindowDefinition m_definition;
  HWND m_window = nullptr;
  HWND m_container = nullptr;
  UniqueIcon m_icon;
  Theme m_theme = Theme::Light;
  bool m_fullScreen = false;
  LONG_PTR m_savedStyle = 0;
  LONG_PTR m_savedExStyle = 0;
  WINDOWPLACEMENT m_savedPlacement{};
  std::function<void()> m_containerFocusHandler;
  std::function<void(SIZE)> m_containerResizedHandler;
  std::function<void(Theme)> m_themeChangedHandler;
  std::vector<std::shared_ptr<void>> m_adopted;
};

// The outer size of a window of these styles whose client area is the given physical size.
SIZE outerSizeForClient(SIZE client, DWORD style, DWORD exStyle, UINT dpi);

// The system's title-bar theme: "AppsUseLightTheme", the system's dark-apps report and high
// contrast, as the core's rule combines them.
Theme systemTitleBarTheme();

}  // namespace korvinel::win32
