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
#include "../../../webview2_rules.h"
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
  // `closeWebView` takes the web view away when its page asks to close the window; `urls` are
  // where the web view reaches the built-in pages and what the interception answers.
  EventPolicies(win32::MainWindow& mainWindow, std::function<void()> closeWebView,
                const LocalUrls& urls);
  EventPolicies(const EventPolicies&) = delete;
  EventPolicies& operator=(const EventPolicies&) = delete;

  // Close requests, navigations, new windows, where the runtime reports them downloads, and
  // the plain-HTTP document requests that the local origin does not answer, which are answered
  // with responses made in `environment`.
  Result<void> subscribeWebView(const Microsoft::WRL::ComPtr<ICoreWebView2>& webView,
                                const Microsoft::WRL::ComPtr<ICoreWebView2Environment>& environment,
                                Subscriptions& subscriptions);
  // Focus entering and leaving the web view, and full screen.
  Result<void> subscribeWindow(const Microsoft::WRL::ComPtr<ICoreWebView2Controller>& controller,
                               const Microsoft::WRL::ComPtr<ICoreWebView2>& webView,
                               Subscriptions& subscriptions);

  // Files dragged onto the web view, as the host's drop target reports them.
  void onDragDrop(const DragDropEvent& event);

 private:
  Result<void> refusePlainDocuments(
      const Microsoft::WRL::ComPtr<ICoreWebView2>& webView,
      const Microsoft::WRL::ComPtr<ICoreWebView2Environment>& environment,
      Subscriptions& subscriptions);

  HRESULT onWindowCloseRequested(ICoreWebView2* sender, IUnknown* args);
  HRESULT onNavigationStarting(ICoreWebView2* sender,
                               ICoreWebView2NavigationStartingEventArgs* args);
  HRESULT onNewWindowRequested(ICoreWebView2* sender,
                               ICoreWebView2NewWindowRequestedEventArgs* args);
  HRESULT onDownloadStarting(ICoreWebView2* sender, ICoreWebView2DownloadStartingEventArgs* args);
  HRESULT onWebResourceRequested(ICoreWebView2* sender,
                                 ICoreWebView2WebResourceRequestedEventArgs* args);
  HRESULT onFocusChanged(ICoreWebView2Controller* sender, IUnknown* args);
  HRESULT onFullScreenElementChanged(ICoreWebView2* sender, IUnknown* args);

  win32::MainWindow& m_mainWindow;
  std::function<void()> m_closeWebView;
  const LocalUrls m_urls;
  TopLevelNavigation m_navigation;
  Microsoft::WRL::ComPtr<ICoreWebView2Environment> m_environment;
  // The top-level navigation refused last: its address, and the https: address its failure
  // page names (empty when there is none).
  struct Refused {
    std::string address;
    std::string sender;
  } m_refused;
};

}  // namespace korvinel::webview2
