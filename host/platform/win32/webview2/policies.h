#pragma once
// The web view's settings and event policies: what the web view starts with, and how the
// program answers its navigations, new windows, downloads, close requests, focus changes, full
// screen and drops. Creation and the local origin are web_view_host.cpp's.

#include <windows.h>
#include <wrl/client.h>

#include <functional>
#include <string>

#include "../../../manifest.h"
#include "../../../result.h"
#include "../../../secure_navigation.h"
#include "drop_target.h"
#include "runtime_calls.h"
#include "webview2_api.h"

namespace korvinel::win32 {
class MainWindow;
}

namespace korvinel::webview2 {

// The settings the web view is created with. Each later setting is skipped by a runtime that
// lacks its interface.
Result<void> applySettings(ICoreWebView2* webView, const WindowDefinition& window);

class EventPolicies {
 public:
  // `closeWebView` takes the web view away when its page asks to close the window;
  // `localOrigin` is where the web view reaches the built-in pages (origin.h).
  EventPolicies(win32::MainWindow& mainWindow, std::function<void()> closeWebView,
                std::string localOrigin);
  EventPolicies(const EventPolicies&) = delete;
  EventPolicies& operator=(const EventPolicies&) = delete;

  // Close requests, navigations, new windows and, where the runtime reports them, downloads.
  Result<void> subscribeWebView(const Microsoft::WRL::ComPtr<ICoreWebView2>& webView,
                                Subscriptions& subscriptions);
  // Focus entering and leaving the web view, and full screen.
  Result<void> subscribeWindow(const Microsoft::WRL::ComPtr<ICoreWebView2Controller>& controller,
                               const Microsoft::WRL::ComPtr<ICoreWebView2>& webView,
                               Subscriptions& subscriptions);

  // Files dragged onto the web view, as the host's drop target reports them.
  void onDragDrop(const DragDropEvent& event);

 private:
  HRESULT onWindowCloseRequested(ICoreWebView2* sender, IUnknown* args);
  HRESULT onNavigationStarting(ICoreWebView2* sender,
                               ICoreWebView2NavigationStartingEventArgs* args);
  HRESULT onNewWindowRequested(ICoreWebView2* sender,
                               ICoreWebView2NewWindowRequestedEventArgs* args);
  HRESULT onDownloadStarting(ICoreWebView2* sender, ICoreWebView2DownloadStartingEventArgs* args);
  HRESULT onFocusChanged(ICoreWebView2Controller* sender, IUnknown* args);
  HRESULT onFullScreenElementChanged(ICoreWebView2* sender, IUnknown* args);

  win32::MainWindow& m_mainWindow;
  std::function<void()> m_closeWebView;
  std::string m_localOrigin;
  TopLevelNavigation m_navigation;
};

}  // namespace korvinel::webview2
