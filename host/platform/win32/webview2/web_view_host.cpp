// The web view layer for Windows: the WebView2 environment and controller inside the main
// window's container, the settings and event policies, the local origin served by the page
// store, the bridge endpoint, the first navigation, drops and the window-level handlers.
//
// Implements: creation from COM initialisation to drops, in order, waiting for each completion
// while the thread keeps dispatching its messages; every policy of the event table; the colour
// scheme that follows the window's theme. The local origin's and the bridge endpoint's requests are
// answered through local_requests.h.
// Does not implement: handlers the program leaves to the runtime (title, permissions,
// certificate errors, authentication, script dialogs, context menus, process failures).

#include "web_view_host.h"

#include <ole2.h>
#include <windows.h>
#include <wrl/client.h>

#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "../../../bridge/bridge.h"
#include "../../../bridge/endpoint.h"
#include "../../../bridge/page_scripts.h"
#include "../../../origin.h"
#include "../../../page_store.h"
#include "../../../webview2_rules.h"
#include "../loader.h"
#include "../main_window.h"
#include "../system.h"
#include "com_object.h"
#include "drop_target.h"
#include "environment_options.h"
#include "local_requests.h"
#include "runtime_calls.h"
#include "webview2_api.h"
#include "worker_queue.h"

namespace korvinel::win32 {

namespace {

using Microsoft::WRL::ComPtr;
using webview2::CoTaskText;
using webview2::EventRegistration;
using webview2::LocalAnswers;
using webview2::makeHandler;
using webview2::runtimeError;

constexpr char kCreateFailed[] = "failed to create webview: ";

// COM on this thread as a single-threaded apartment; an earlier initialisation of the same
// kind is fine. Kept for the life of the web view.
class ComApartment {
 public:
  ComApartment() : m_result(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)) {}
  ~ComApartment() {
    if (SUCCEEDED(m_result)) CoUninitialize();
  }
  ComApartment(const ComApartment&) = delete;
  ComApartment& operator=(const ComApartment&) = delete;
  HRESULT result() const { return m_result; }

 private:
  HRESULT m_result;
};

class WebViewHost {
 public:
  WebViewHost(const HostContext& host, const WindowDefinition& window, MainWindow& mainWindow);
  ~WebViewHost();
  WebViewHost(const WebViewHost&) = delete;
  WebViewHost& operator=(const WebViewHost&) = delete;

  Result<void> create(const std::optional<std::wstring>& profileFolder);

 private:
  Result<void> initialiseCom();
  Result<void> createContainer();
  Result<void> createEnvironment(const std::optional<std::wstring>& profileFolder);
  Result<void> createController();
  Result<void> applyColourScheme(Theme theme);
  Result<void> applySettings();
  Result<void> registerWebViewHandlers();
  Result<void> registerLocalOrigin();
  Result<void> addPageScripts();
  Result<void> navigateToStart();
  Result<void> showAndFocus();
  Result<void> setUpDrops();
  Result<void> registerWindowHandlers();

  // Dispatches this thread's messages until `done` is set.
  Result<void> waitFor(const bool& done);
  // Waits for the pending completion and fails with its result.
  Result<void> awaitCompletion();

  // Completions.
  HRESULT onEnvironmentCreated(HRESULT result, ICoreWebView2Environment* environment);
  HRESULT onControllerCreated(HRESULT result, ICoreWebView2Controller* controller);
  HRESULT onScriptAdded(HRESULT result, LPCWSTR id);

  // Events.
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
  void onDragDrop(const webview2::DragDropEvent& event);

  void deliver(ICoreWebView2WebResourceRequestedEventArgs* args, const Response& response);

  // Registers fn as the handler of source's event (add, remove); removed again on teardown.
  template <typename Source, typename Add, typename Remove, typename Fn>
  Result<void> subscribe(const ComPtr<Source>& source, Add add, Remove remove, Fn fn);

  void closeWebView();
  // Removes every handler and lets go of the web view; the environment stays for the host.
  void teardown();

  const HostContext& m_host;
  const WindowDefinition& m_window;
  MainWindow& m_mainWindow;
  ComApartment m_apartment;
  bool m_oleInitialised = false;

  const std::string m_localOrigin;
  const std::string m_startUrl;
  const std::string m_endpointBase;
  std::shared_ptr<const LocalAnswers> m_answers;
  std::unique_ptr<webview2::WorkerQueue> m_workers;
  std::vector<std::string> m_pageScripts;

  HWND m_container = nullptr;
  ComPtr<ICoreWebView2Environment> m_environment;
  ComPtr<ICoreWebView2Controller> m_controller;
  ComPtr<ICoreWebView2> m_webView;
  ComPtr<ICoreWebView2Profile> m_profile;

  // Completion results, read once the wait for them ends.
  bool m_completed = false;
  HRESULT m_completion = S_OK;

  std::vector<EventRegistration> m_events;
  std::vector<HWND> m_dropWindows;
};

WebViewHost::WebViewHost(const HostContext& host, const WindowDefinition& window,
                         MainWindow& mainWindow)
    : m_host(host),
      m_window(window),
      m_mainWindow(mainWindow),
      m_localOrigin(localOrigin(localUrlForm(window))),
      m_startUrl(resolveStartUrl(window.url, m_localOrigin)),
      m_endpointBase(
          bridge::privateBaseUrl(bridge::kEndpointScheme, bridge::UrlForm::HttpLocalhost)) {}

WebViewHost::~WebViewHost() {
  // First, while the web view is still there: answers that have come back are dropped, and
  // their requests completed without one.
  m_workers.reset();
  teardown();
  m_environment.Reset();
  if (m_oleInitialised) OleUninitialize();
}

// The handler interface that an add_ method of the runtime takes.
template <typename Add>
struct HandlerOf;
template <typename Source, typename Handler>
struct HandlerOf<HRESULT (STDMETHODCALLTYPE Source::*)(Handler*, EventRegistrationToken*)> {
  using Type = Handler;
};

template <typename Source, typename Add, typename Remove, typename Fn>
Result<void> WebViewHost::subscribe(const ComPtr<Source>& source, Add add, Remove remove, Fn fn) {
  using Handler = typename HandlerOf<Add>::Type;
  ComPtr<Handler> handler;
  handler.Attach(makeHandler<Handler>(this, fn));
  EventRegistrationToken token{};
  KV_TRY((source.Get()->*add)(handler.Get(), &token));
  m_events.emplace_back([source, remove, token] { (source.Get()->*remove)(token); });
  return {};
}

Result<void> WebViewHost::create(const std::optional<std::wstring>& profileFolder) {
  if (auto r = initialiseCom(); !r) return r;
  if (auto r = createContainer(); !r) return r;
  if (auto r = createEnvironment(profileFolder); !r) return r;
  if (auto r = createController(); !r) return r;
  if (auto r = applyColourScheme(m_mainWindow.theme()); !r) return r;
  if (auto r = applySettings(); !r) return r;
  if (auto r = registerWebViewHandlers(); !r) return r;
  // The local origin answers before the page scripts and the first navigation need it.
  if (auto r = registerLocalOrigin(); !r) return r;
  if (auto r = addPageScripts(); !r) return r;
  if (auto r = navigateToStart(); !r) return r;
  if (auto r = showAndFocus(); !r) return r;
  if (auto r = setUpDrops(); !r) return r;
  return registerWindowHandlers();
}

Result<void> WebViewHost::initialiseCom() {
  if (FAILED(m_apartment.result())) return runtimeError(m_apartment.result());
  return {};
}

Result<void> WebViewHost::createContainer() {
  auto container = m_mainWindow.createContainer();
  if (!container) return container.failure();
  m_container = container.value();
  return {};
}

Result<void> WebViewHost::waitFor(const bool& done) {
  MSG message;
  while (!done) {
    const BOOL got = GetMessageA(&message, nullptr, 0, 0);
    if (got == -1)
      return Error{"cannot read the thread's messages: " + systemErrorText(GetLastError())};
    if (got == 0) {
      // The loop was asked to end while the runtime worked; the request stays for the loop.
      PostQuitMessage(static_cast<int>(message.wParam));
      return Error{"the window closed before the web view was ready"};
    }
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
  return {};
}

Result<void> WebViewHost::awaitCompletion() {
  if (auto waited = waitFor(m_completed); !waited) return waited;
  if (FAILED(m_completion)) return runtimeError(m_completion);
  return {};
}

Result<void> WebViewHost::createEnvironment(const std::optional<std::wstring>& profileFolder) {
  ComPtr<ICoreWebView2EnvironmentOptions> options = webview2::makeEnvironmentOptions(
      environmentOptions(m_window, webview2::userInterfaceLanguage()));

  ComPtr<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler> completed;
  completed.Attach(makeHandler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
      this, &WebViewHost::onEnvironmentCreated));
  m_completed = false;
  const std::wstring folder = profileFolder.value_or(L"");
  KV_TRY(createEnvironmentWithOptions(nullptr, folder.c_str(), options.Get(), completed.Get()));
  if (auto done = awaitCompletion(); !done) return done;
  if (!m_environment) return runtimeError(E_POINTER);
  return {};
}

HRESULT WebViewHost::onEnvironmentCreated(HRESULT result, ICoreWebView2Environment* environment) {
  m_completion = result;
  m_environment = environment;
  m_completed = true;
  return S_OK;
}

Result<void> WebViewHost::createController() {
  ComPtr<ICoreWebView2Environment10> environment;
  KV_TRY(m_environment.As(&environment));
  ComPtr<ICoreWebView2ControllerOptions> options;
  KV_TRY(environment->CreateCoreWebView2ControllerOptions(&options));
  // Private mode off, so the profile persists; no default background colour is set, because
  // the definition asks for neither transparency nor a colour.
  KV_TRY(options->put_IsInPrivateModeEnabled(m_window.incognito ? TRUE : FALSE));

  ComPtr<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler> completed;
  completed.Attach(makeHandler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
      this, &WebViewHost::onControllerCreated));
  m_completed = false;
  KV_TRY(environment->CreateCoreWebView2ControllerWithOptions(m_container, options.Get(),
                                                              completed.Get()));
  if (auto done = awaitCompletion(); !done) return done;
  if (!m_controller) return runtimeError(E_POINTER);
  KV_TRY(m_controller->get_CoreWebView2(&m_webView));
  if (!m_webView) return runtimeError(E_POINTER);
  return {};
}

HRESULT WebViewHost::onControllerCreated(HRESULT result, ICoreWebView2Controller* controller) {
  m_completion = result;
  m_controller = controller;
  m_completed = true;
  return S_OK;
}

Result<void> WebViewHost::applyColourScheme(Theme theme) {
  // A runtime without profiles has no colour-scheme setting; the step is skipped.
  if (!m_profile) {
    ComPtr<ICoreWebView2_13> webView;
    if (FAILED(m_webView.As(&webView))) return {};
    KV_TRY(webView->get_Profile(&m_profile));
    if (!m_profile) return {};
  }
  KV_TRY(m_profile->put_PreferredColorScheme(theme == Theme::Dark
                                                 ? COREWEBVIEW2_PREFERRED_COLOR_SCHEME_DARK
                                                 : COREWEBVIEW2_PREFERRED_COLOR_SCHEME_LIGHT));
  return {};
}

Result<void> WebViewHost::applySettings() {
  ComPtr<ICoreWebView2Settings> settings;
  KV_TRY(m_webView->get_Settings(&settings));
  if (!settings) return runtimeError(E_POINTER);
  KV_TRY(settings->put_IsStatusBarEnabled(FALSE));
  KV_TRY(settings->put_AreDefaultContextMenusEnabled(TRUE));
  KV_TRY(settings->put_IsZoomControlEnabled(m_window.zoomHotkeysEnabled ? TRUE : FALSE));
  KV_TRY(settings->put_AreDevToolsEnabled(m_window.devtools.value_or(false) ? TRUE : FALSE));
  KV_TRY(settings->put_IsScriptEnabled(m_window.javascriptDisabled ? FALSE : TRUE));

  // Each later setting is skipped by a runtime that lacks its interface.
  if (m_window.userAgent) {
    ComPtr<ICoreWebView2Settings2> settings2;
    if (SUCCEEDED(settings.As(&settings2)))
      KV_TRY(settings2->put_UserAgent(widen(*m_window.userAgent).c_str()));
  }
  // The browser accelerator keys keep the runtime's default (on): the definition has no
  // switch that turns them off, so ICoreWebView2Settings3 is not touched.
  ComPtr<ICoreWebView2Settings4> settings4;
  if (SUCCEEDED(settings.As(&settings4)))
    KV_TRY(settings4->put_IsGeneralAutofillEnabled(m_window.generalAutofillEnabled ? TRUE : FALSE));
  ComPtr<ICoreWebView2Settings5> settings5;
  if (SUCCEEDED(settings.As(&settings5)))
    KV_TRY(settings5->put_IsPinchZoomEnabled(m_window.zoomHotkeysEnabled ? TRUE : FALSE));
  ComPtr<ICoreWebView2Settings6> settings6;
  if (SUCCEEDED(settings.As(&settings6))) KV_TRY(settings6->put_IsSwipeNavigationEnabled(FALSE));
  ComPtr<ICoreWebView2Settings9> settings9;
  if (SUCCEEDED(settings.As(&settings9)))
    KV_TRY(settings9->put_IsNonClientRegionSupportEnabled(TRUE));
  return {};
}

Result<void> WebViewHost::registerWebViewHandlers() {
  if (auto r = subscribe(m_webView, &ICoreWebView2::add_WindowCloseRequested,
                         &ICoreWebView2::remove_WindowCloseRequested,
                         &WebViewHost::onWindowCloseRequested);
      !r)
    return r;
  if (auto r =
          subscribe(m_webView, &ICoreWebView2::add_NavigationStarting,
                    &ICoreWebView2::remove_NavigationStarting, &WebViewHost::onNavigationStarting);
      !r)
    return r;
  if (auto r =
          subscribe(m_webView, &ICoreWebView2::add_NewWindowRequested,
                    &ICoreWebView2::remove_NewWindowRequested, &WebViewHost::onNewWindowRequested);
      !r)
    return r;
  // Downloads are handled only where the runtime reports them (ICoreWebView2_4).
  ComPtr<ICoreWebView2_4> webView4;
  if (SUCCEEDED(m_webView.As(&webView4))) {
    return subscribe(webView4, &ICoreWebView2_4::add_DownloadStarting,
                     &ICoreWebView2_4::remove_DownloadStarting, &WebViewHost::onDownloadStarting);
  }
  return {};
}

Result<void> WebViewHost::registerLocalOrigin() {
  if (!m_host.commands) return Error{"the bridge's commands are not registered"};
  m_answers = std::make_shared<const LocalAnswers>(LocalAnswers{
      PageStore(*m_host.manifest.assets, m_localOrigin),
      bridge::Endpoint(*m_host.commands, m_host.manifest.permissions, m_host.bridgeKey,
                       m_localOrigin,
                       std::vector<std::string>{std::string(bridge::kEndpointScheme)})});
  auto workers = webview2::WorkerQueue::create();
  if (!workers) return workers.failure();
  m_workers = std::move(workers).value();

  if (auto r = subscribe(m_webView, &ICoreWebView2::add_WebResourceRequested,
                         &ICoreWebView2::remove_WebResourceRequested,
                         &WebViewHost::onWebResourceRequested);
      !r)
    return r;

  const std::wstring filters[] = {widen(interceptionPrefix()) + L"*", widen(m_endpointBase) + L"*"};
  // Where the runtime offers the choice, requests of every source kind (workers included) are
  // intercepted, not only the documents'.
  ComPtr<ICoreWebView2_22> webView22;
  const bool sourceKinds = SUCCEEDED(m_webView.As(&webView22));
  for (const std::wstring& filter : filters) {
    if (sourceKinds) {
      KV_TRY(webView22->AddWebResourceRequestedFilterWithRequestSourceKinds(
          filter.c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL,
          COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_ALL));
    } else {
      KV_TRY(m_webView->AddWebResourceRequestedFilter(filter.c_str(),
                                                      COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL));
    }
  }
  return {};
}

Result<void> WebViewHost::addPageScripts() {
  const bridge::PageScriptOptions options{m_host.bridgeKey, bridge::UrlForm::HttpLocalhost,
                                          m_window.label, m_window.label};
  auto scripts = bridge::pageScripts(*m_host.commands, options);
  if (!scripts) return scripts.failure();
  m_pageScripts = std::move(scripts).value();
  // One at a time, each waited for, so they run in this order and all are in place before the
  // first navigation.
  for (const std::string& script : m_pageScripts) {
    ComPtr<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler> added;
    added.Attach(makeHandler<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>(
        this, &WebViewHost::onScriptAdded));
    m_completed = false;
    KV_TRY(m_webView->AddScriptToExecuteOnDocumentCreated(widen(script).c_str(), added.Get()));
    if (auto done = awaitCompletion(); !done) return done;
  }
  return {};
}

HRESULT WebViewHost::onScriptAdded(HRESULT result, LPCWSTR) {
  m_completion = result;
  m_completed = true;
  return S_OK;
}

Result<void> WebViewHost::navigateToStart() {
  KV_TRY(m_webView->Navigate(widen(m_startUrl).c_str()));
  return {};
}

Result<void> WebViewHost::showAndFocus() {
  RECT bounds{};
  GetClientRect(m_container, &bounds);
  KV_TRY(m_controller->put_Bounds(bounds));
  KV_TRY(m_controller->put_IsVisible(TRUE));
  m_mainWindow.setContainerResizedHandler([this](SIZE size) {
    if (m_controller) m_controller->put_Bounds(RECT{0, 0, size.cx, size.cy});
  });
  if (m_window.focus) KV_TRY(m_controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC));
  return {};
}

Result<void> WebViewHost::setUpDrops() {
  if (!m_window.dragDropEnabled) return {};
  ComPtr<ICoreWebView2Controller4> controller4;
  if (SUCCEEDED(m_controller.As(&controller4))) KV_TRY(controller4->put_AllowExternalDrop(FALSE));

  const HRESULT ole = OleInitialize(nullptr);
  if (FAILED(ole)) return runtimeError(ole);
  m_oleInitialised = true;
  std::vector<HWND> children;
  EnumChildWindows(
      m_container,
      [](HWND child, LPARAM list) -> BOOL {
        reinterpret_cast<std::vector<HWND>*>(list)->push_back(child);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&children));
  for (HWND child : children) {
    // The runtime's browser process may keep windows of its own in the container; drop
    // targets can only be registered on this process's windows, and those are not ours to
    // handle anyway.
    DWORD owner = 0;
    GetWindowThreadProcessId(child, &owner);
    if (owner != GetCurrentProcessId()) continue;
    ComPtr<IDropTarget> target;
    target.Attach(webview2::makeDropTarget(
        m_container, [this](const webview2::DragDropEvent& event) { onDragDrop(event); }));
    const HRESULT registered = RegisterDragDrop(child, target.Get());
    if (registered == DRAGDROP_E_ALREADYREGISTERED) {
      // The runtime's own target: ours replaces it, so no file reaches the page.
      RevokeDragDrop(child);
      KV_TRY(RegisterDragDrop(child, target.Get()));
    } else {
      KV_TRY(registered);
    }
    m_dropWindows.push_back(child);
  }
  return {};
}

Result<void> WebViewHost::registerWindowHandlers() {
  if (auto r = subscribe(m_controller, &ICoreWebView2Controller::add_GotFocus,
                         &ICoreWebView2Controller::remove_GotFocus, &WebViewHost::onFocusChanged);
      !r)
    return r;
  if (auto r = subscribe(m_controller, &ICoreWebView2Controller::add_LostFocus,
                         &ICoreWebView2Controller::remove_LostFocus, &WebViewHost::onFocusChanged);
      !r)
    return r;
  if (auto r = subscribe(m_webView, &ICoreWebView2::add_ContainsFullScreenElementChanged,
                         &ICoreWebView2::remove_ContainsFullScreenElementChanged,
                         &WebViewHost::onFullScreenElementChanged);
      !r)
    return r;

  m_mainWindow.setThemeChangedHandler([this](Theme theme) {
    // Nothing reports a refusal here: the page keeps the scheme it had.
    (void)applyColourScheme(theme);
  });
  return {};
}

// ---- Event policies -------------------------------------------------------------------------

// A page's request to close its window destroys the container with the web view; the main
// window stays, empty.
HRESULT WebViewHost::onWindowCloseRequested(ICoreWebView2*, IUnknown*) {
  closeWebView();
  return S_OK;
}

// Every navigation goes ahead, to any address and scheme: this is what lets the connection
// page hand the web view over to the server.
HRESULT WebViewHost::onNavigationStarting(ICoreWebView2*,
                                          ICoreWebView2NavigationStartingEventArgs*) {
  return S_OK;
}

// Handled with no new window: nothing opens and the current page stays.
HRESULT WebViewHost::onNewWindowRequested(ICoreWebView2*,
                                          ICoreWebView2NewWindowRequestedEventArgs* args) {
  return args ? args->put_Handled(TRUE) : E_POINTER;
}

// The download goes ahead to the proposed path, with a "\\?\" path put back in its plain form;
// marked handled so the runtime shows no download bubble.
HRESULT WebViewHost::onDownloadStarting(ICoreWebView2*,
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
HRESULT WebViewHost::onFocusChanged(ICoreWebView2Controller*, IUnknown*) { return S_OK; }

void WebViewHost::onDragDrop(const webview2::DragDropEvent&) {
  // Reported as the window's drag-and-drop events, which nothing in this program subscribes
  // to; the page receives nothing either way.
}

HRESULT WebViewHost::onFullScreenElementChanged(ICoreWebView2* sender, IUnknown*) {
  BOOL fullScreen = FALSE;
  if (!sender || FAILED(sender->get_ContainsFullScreenElement(&fullScreen))) return S_OK;
  if (fullScreen)
    m_mainWindow.enterFullScreen();
  else
    m_mainWindow.leaveFullScreen();
  return S_OK;
}

void WebViewHost::closeWebView() {
  teardown();
  m_mainWindow.destroyContainer();
  m_container = nullptr;
}

void WebViewHost::teardown() {
  m_events.clear();
  for (HWND window : m_dropWindows)
    if (IsWindow(window)) RevokeDragDrop(window);
  m_dropWindows.clear();
  if (m_controller) m_controller->Close();
  m_profile.Reset();
  m_webView.Reset();
  m_controller.Reset();
}

// ---- The local origin and the bridge endpoint -----------------------------------------------

// Only what the answer needs is read here; the page store's decompression and the endpoint's
// call run on a pool thread, and the answer comes back through the request's deferral.
HRESULT WebViewHost::onWebResourceRequested(ICoreWebView2*,
                                            ICoreWebView2WebResourceRequestedEventArgs* args) {
  if (!args) return E_POINTER;
  ComPtr<ICoreWebView2WebResourceRequest> request;
  const HRESULT result = args->get_Request(&request);
  if (FAILED(result) || !request) return FAILED(result) ? result : E_POINTER;
  auto read =
      webview2::readLocalRequest(request.Get(), m_endpointBase, m_webView.Get(), m_container);
  if (!read) return E_FAIL;
  if (!read.value()) return S_OK;  // not a request of ours

  // A runtime that gives no deferral gets its answer before the handler returns.
  ComPtr<ICoreWebView2Deferral> deferral;
  if (FAILED(args->GetDeferral(&deferral))) deferral.Reset();
  const bool deferred = deferral != nullptr;
  std::unique_ptr<webview2::WorkerQueue::Job> job = webview2::makeRequestJob(
      [this](ICoreWebView2WebResourceRequestedEventArgs* answered, const Response& response) {
        deliver(answered, response);
      },
      m_answers, std::move(*read.value()), ComPtr<ICoreWebView2WebResourceRequestedEventArgs>(args),
      std::move(deferral));
  if (deferred) job = m_workers->submit(std::move(job));
  if (job) {
    job->run();
    job->finish();
  }
  return S_OK;
}

// A web view closed, or gone with its window, while the answer was made takes no answer; the
// request's deferral is completed all the same. A response the runtime refuses leaves the
// request unanswered, which the page sees as a failed load: there is no one else to tell.
void WebViewHost::deliver(ICoreWebView2WebResourceRequestedEventArgs* args,
                          const Response& response) {
  if (!m_webView || !m_mainWindow.container()) return;
  (void)webview2::respondWith(m_environment.Get(), args, response);
}

}  // namespace

Result<void> createWebView(const HostContext& host, const WindowDefinition& window,
                           MainWindow& mainWindow,
                           const std::optional<std::wstring>& profileFolder) {
  auto state = std::make_shared<WebViewHost>(host, window, mainWindow);
  // Adopted before creation so that the handlers the runtime may call meanwhile find it alive.
  mainWindow.adopt(state);
  if (auto created = state->create(profileFolder); !created) {
    // Closed by the user while the runtime was still starting: the program ends as after any
    // close, with nothing to report.
    if (!mainWindow.handle()) return {};
    return Error{kCreateFailed + created.error()};
  }
  return {};
}

}  // namespace korvinel::win32
