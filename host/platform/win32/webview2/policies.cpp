// The web view's settings and the event policies of the program.
//
// Implements: the settings from the window definition; the page's close request, navigations
// (with the plain-HTTP document requests that the local origin does not answer), new windows,
// downloads, focus, full screen and drops.
// Does not implement: handlers the program leaves to the runtime (title, permissions,
// certificate errors, authentication, script dialogs, context menus, process failures).

#include "policies.h"

#include <optional>
#include <string>
#include <utility>

#include "../../../connection_failure.h"
#include "../../../webview2_rules.h"
#include "../main_window.h"
#include "../wide_text.h"
#include "local_requests.h"

namespace korvinel::webview2 {

using Microsoft::WRL::ComPtr;

Result<void> applySettings(ICoreWebView2* webView, const WindowDefinition& window) {
  ComPtr<ICoreWebView2Settings> settings;
  KV_TRY(webView->get_Settings(&settings));
  if (!settings) return runtimeError(E_POINTER);
  KV_TRY(settings->put_IsStatusBarEnabled(FALSE));
  KV_TRY(settings->put_AreDefaultContextMenusEnabled(TRUE));
  KV_TRY(settings->put_IsZoomControlEnabled(window.zoomHotkeysEnabled ? TRUE : FALSE));
  KV_TRY(settings->put_AreDevToolsEnabled(window.devtools.value_or(false) ? TRUE : FALSE));
  KV_TRY(settings->put_IsScriptEnabled(window.javascriptDisabled ? FALSE : TRUE));

  if (window.userAgent) {
    ComPtr<ICoreWebView2Settings2> settings2;
    if (SUCCEEDED(settings.As(&settings2)))
      KV_TRY(settings2->put_UserAgent(win32::widen(*window.userAgent).c_str()));
  }
  // The browser accelerator keys keep the runtime's default (on): the definition has no
  // switch that turns them off, so ICoreWebView2Settings3 is not touched.
  ComPtr<ICoreWebView2Settings4> settings4;
  if (SUCCEEDED(settings.As(&settings4)))
    KV_TRY(settings4->put_IsGeneralAutofillEnabled(window.generalAutofillEnabled ? TRUE : FALSE));
  ComPtr<ICoreWebView2Settings5> settings5;
  if (SUCCEEDED(settings.As(&settings5)))
    KV_TRY(settings5->put_IsPinchZoomEnabled(window.zoomHotkeysEnabled ? TRUE : FALSE));
  ComPtr<ICoreWebView2Settings6> settings6;
  if (SUCCEEDED(settings.As(&settings6))) KV_TRY(settings6->put_IsSwipeNavigationEnabled(FALSE));
  ComPtr<ICoreWebView2Settings9> settings9;
  if (SUCCEEDED(settings.As(&settings9)))
    KV_TRY(settings9->put_IsNonClientRegionSupportEnabled(TRUE));
  return {};
}

EventPolicies::EventPolicies(win32::MainWindow& mainWindow, std::function<void()> closeWebView,
                             const LocalUrls& urls)
    : m_mainWindow(mainWindow),
      m_closeWebView(std::move(closeWebView)),
      m_urls(urls),
      m_navigation(urls.origin) {}

Result<void> EventPolicies::subscribeWebView(const ComPtr<ICoreWebView2>& webView,
                                             const ComPtr<ICoreWebView2Environment>& environment,
                                             Subscriptions& subscriptions) {
  if (auto r = subscriptions.subscribe(this, webView, &ICoreWebView2::add_WindowCloseRequested,
                                       &ICoreWebView2::remove_WindowCloseRequested,
                                       &EventPolicies::onWindowCloseRequested);
      !r)
    return r;
  if (auto r = subscriptions.subscribe(this, webView, &ICoreWebView2::add_NavigationStarting,
                                       &ICoreWebView2::remove_NavigationStarting,
                                       &EventPolicies::onNavigationStarting);
      !r)
    return r;
  if (auto r = subscriptions.subscribe(this, webView, &ICoreWebView2::add_NewWindowRequested,
                                       &ICoreWebView2::remove_NewWindowRequested,
                                       &EventPolicies::onNewWindowRequested);
      !r)
    return r;
  // Downloads are handled only where the runtime reports them (ICoreWebView2_4).
  ComPtr<ICoreWebView2_4> webView4;
  if (SUCCEEDED(webView.As(&webView4))) {
    if (auto r = subscriptions.subscribe(this, webView4, &ICoreWebView2_4::add_DownloadStarting,
                                         &ICoreWebView2_4::remove_DownloadStarting,
                                         &EventPolicies::onDownloadStarting);
        !r)
      return r;
  }
  return refusePlainDocuments(webView, environment, subscriptions);
}

// Some runtime versions still send the request of a navigation cancelled in NavigationStarting
// (reports #1719, #560 and #4660 on the runtime's public feedback tracker). So every plain-HTTP
// document request comes here as well, top level and frames alike, and each one that the local
// origin's interception does not answer is answered here, on this thread, before anything is sent:
// with the refused navigation's failure page, or an empty refusal. The engine refuses plain-HTTP
// documents in an HTTPS page anyway, so no server page loses anything by it.
Result<void> EventPolicies::refusePlainDocuments(
    const ComPtr<ICoreWebView2>& webView, const ComPtr<ICoreWebView2Environment>& environment,
    Subscriptions& subscriptions) {
  if (!environment) return runtimeError(E_POINTER);
  m_environment = environment;
  if (auto r = subscriptions.subscribe(this, webView, &ICoreWebView2::add_WebResourceRequested,
                                       &ICoreWebView2::remove_WebResourceRequested,
                                       &EventPolicies::onWebResourceRequested);
      !r)
    return r;
  // Where the runtime offers the choice, documents of every source kind, as the local origin's.
  constexpr wchar_t kPlainHttp[] = L"http://*";
  ComPtr<ICoreWebView2_22> webView22;
  if (SUCCEEDED(webView.As(&webView22))) {
    KV_TRY(webView22->AddWebResourceRequestedFilterWithRequestSourceKinds(
        kPlainHttp, COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT,
        COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_ALL));
  } else {
    KV_TRY(webView->AddWebResourceRequestedFilter(kPlainHttp,
                                                  COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT));
  }
  return {};
}

Result<void> EventPolicies::subscribeWindow(const ComPtr<ICoreWebView2Controller>& controller,
                                            const ComPtr<ICoreWebView2>& webView,
                                            Subscriptions& subscriptions) {
  if (auto r = subscriptions.subscribe(this, controller, &ICoreWebView2Controller::add_GotFocus,
                                       &ICoreWebView2Controller::remove_GotFocus,
                                       &EventPolicies::onFocusChanged);
      !r)
    return r;
  if (auto r = subscriptions.subscribe(this, controller, &ICoreWebView2Controller::add_LostFocus,
                                       &ICoreWebView2Controller::remove_LostFocus,
                                       &EventPolicies::onFocusChanged);
      !r)
    return r;
  return subscriptions.subscribe(this, webView,
                                 &ICoreWebView2::add_ContainsFullScreenElementChanged,
                                 &ICoreWebView2::remove_ContainsFullScreenElementChanged,
                                 &EventPolicies::onFullScreenElementChanged);
}

// A page's request to close its window destroys the container with the web view; the main
// window stays, empty.
HRESULT EventPolicies::onWindowCloseRequested(ICoreWebView2*, IUnknown*) {
  m_closeWebView();
  return S_OK;
}

// Every navigation goes ahead, to any address and scheme, which is what lets the connection
// page hand the web view over to the server; but HTTPS is never given up (secure_navigation.h):
// a navigation, or a server's redirect, to an http: address other than the local origin is
// cancelled before its request goes out, and the failure page names the https: address that
// sent it on. An address that cannot be read cannot be judged, and is cancelled too. The
// runtime raises this event for the top level only (frames have FrameNavigationStarting), each
// redirect again with IsRedirected set.
HRESULT EventPolicies::onNavigationStarting(ICoreWebView2* sender,
                                            ICoreWebView2NavigationStartingEventArgs* args) {
  if (!args) return E_POINTER;
  CoTaskText uri;
  std::optional<std::string> address;
  if (SUCCEEDED(args->get_Uri(uri.put()))) address = uri.exactUtf8();
  if (!address || address->empty()) {
    // Nothing to name: the page that sent it stays.
    m_refused = {};
    return args->put_Cancel(TRUE);
  }
  BOOL redirected = FALSE;
  if (FAILED(args->get_IsRedirected(&redirected))) redirected = FALSE;
  TopLevelNavigation::Verdict verdict;
  if (redirected) {
    verdict = m_navigation.redirect(*address);
  } else {
    CoTaskText source;  // stays empty when the runtime cannot say
    if (sender) sender->get_Source(source.put());
    verdict = m_navigation.start(*address, source.utf8());
  }
  if (verdict.allowed) return S_OK;
  if (HRESULT hr = args->put_Cancel(TRUE); FAILED(hr)) return hr;
  m_refused = {*address, verdict.sender};
  // With no https: address to name (the local origin's own page), the page that sent it stays.
  const std::optional<std::string> page = connectionFailedPageAddress(
      m_urls.origin, verdict.sender, {ConnectionFailure::NotSecure, {}, {}});
  if (page && sender) return sender->Navigate(win32::widen(*page).c_str());
  return S_OK;
}

// A plain-HTTP document request (refusePlainDocuments): the local origin's own are answered by
// its interception; any other is refused here, also when its address cannot be read. The
// request of the navigation refused last is sent on to that navigation's failure page.
HRESULT EventPolicies::onWebResourceRequested(ICoreWebView2*,
                                              ICoreWebView2WebResourceRequestedEventArgs* args) {
  if (!args) return E_POINTER;
  std::optional<std::string> address;
  ComPtr<ICoreWebView2WebResourceRequest> request;
  CoTaskText uri;
  if (SUCCEEDED(args->get_Request(&request)) && request && SUCCEEDED(request->get_Uri(uri.put())))
    address = uri.exactUtf8();
  if (address && m_urls.intercepts(*address)) return S_OK;
  const bool refusedLast = address && !address->empty() && *address == m_refused.address;
  const Response answer =
      refusedDocumentResponse(m_urls.origin, refusedLast ? m_refused.sender : std::string());
  // A response the runtime refuses leaves nothing else to try: the handler's failure is all
  // that can be reported.
  if (auto answered = respondWith(m_environment.Get(), args, answer); !answered) return E_FAIL;
  return S_OK;
}

// Handled with no new window: nothing opens and the current page stays.
HRESULT EventPolicies::onNewWindowRequested(ICoreWebView2*,
                                            ICoreWebView2NewWindowRequestedEventArgs* args) {
  return args ? args->put_Handled(TRUE) : E_POINTER;
}

// The download goes ahead to the proposed path, with a "\\?\" path put back in its plain form;
// marked handled so the runtime shows no download bubble.
HRESULT EventPolicies::onDownloadStarting(ICoreWebView2*,
                                          ICoreWebView2DownloadStartingEventArgs* args) {
  if (!args) return E_POINTER;
  CoTaskText proposed;
  if (SUCCEEDED(args->get_ResultFilePath(proposed.put())) && proposed) {
    const std::wstring path(proposed.get());
    const std::wstring plain = plainDownloadPath(path);
    if (plain != path) args->put_ResultFilePath(plain.c_str());
  }
  return args->put_Handled(TRUE);
}

// Focus entering and leaving the web view is the window's focus as far as pages are concerned;
// this program subscribes no native listener and no page may listen (the grant is empty), so
// there is nothing further to do.
HRESULT EventPolicies::onFocusChanged(ICoreWebView2Controller*, IUnknown*) { return S_OK; }

void EventPolicies::onDragDrop(const DragDropEvent&) {
  // Reported as the window's drag-and-drop events, which nothing in this program subscribes
  // to; the page receives nothing either way.
}

HRESULT EventPolicies::onFullScreenElementChanged(ICoreWebView2* sender, IUnknown*) {
  BOOL fullScreen = FALSE;
  if (!sender || FAILED(sender->get_ContainsFullScreenElement(&fullScreen))) return S_OK;
  if (fullScreen)
    m_mainWindow.enterFullScreen();
  else
    m_mainWindow.leaveFullScreen();
  return S_OK;
}

}  // namespace korvinel::webview2
