// The web view layer for Windows: the WebView2 environment and controller inside the main
// window's container, the settings and event policies, the local origin served by the page
// store, the bridge endpoint, the first navigation, drops and the window-level handlers.
//
// Implements: creation steps 4 to 12 in order, waiting for each completion while the thread
// keeps dispatching its messages; every policy of the event table; the colour scheme that
// follows the window's theme; the local origin's and the bridge endpoint's answers made on the
// system's thread pool and handed back on this thread through each request's deferral.
// Does not implement: handlers the program leaves to the runtime (title, permissions,
// certificate errors, authentication, script dialogs, context menus, process failures).

#include "webview2_host.h"

#include <ole2.h>
#include <windows.h>
#include <wrl/client.h>

#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "../../bridge/bridge.h"
#include "../../page_store.h"
#include "loader.h"
#include "main_window.h"
#include "system.h"
#include "webview2/com_object.h"
#include "webview2/drop_target.h"
#include "webview2/environment_options.h"
#include "webview2/webview2_api.h"
#include "webview2/worker_queue.h"

namespace korvinel::win32 {

namespace {

using Microsoft::WRL::ComPtr;
using webview2::makeHandler;

constexpr char kCreateFailed[] = "failed to create webview: ";

// The system's own text for a runtime failure.
std::string runtimeErrorText(HRESULT result) {
  wchar_t* buffer = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, static_cast<DWORD>(result), 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::wstring text = length > 0 ? std::wstring(buffer, length) : std::wstring();
  if (buffer) LocalFree(buffer);
  while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' '))
    text.pop_back();
  if (!text.empty()) return narrow(text);
  char code[16];
  std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(result));
  return std::string("unknown error ") + code;
}

Error runtimeError(HRESULT result) { return Error{"WebView2 error: " + runtimeErrorText(result)}; }

// Every HRESULT is checked where it occurs; a failure becomes the runtime error.
#define KV_TRY(call)                                       \
  do {                                                     \
    const HRESULT kv_result = (call);                      \
    if (FAILED(kv_result)) return runtimeError(kv_result); \
  } while (0)

// The runtime frees nothing it hands out as text; the receiver does, with CoTaskMemFree.
std::string takeText(LPWSTR text) {
  std::string out = text ? narrow(text) : std::string();
  CoTaskMemFree(text);
  return out;
}

const char* reasonPhrase(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 400:
      return "Bad Request";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 413:
      return "Payload Too Large";
    case 500:
      return "Internal Server Error";
    default:
      return "";
  }
}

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

// What the pool threads answer with: built once the web view exists and never changed, so
// any number of requests may use it at once without a lock. Shared with every request in
// flight, which thereby never depends on the host.
struct LocalAnswers {
  const PageStore pageStore;
  const bridge::Endpoint endpoint;
};

// What an answer needs from a request, read from the runtime's objects on this thread.
struct LocalRequest {
  enum class Target { PageStore, Endpoint };
  Target target = Target::PageStore;
  std::string url;
  // Endpoint only.
  std::string method;
  std::vector<HeaderLine> headers;
  std::vector<std::uint8_t> body;
  std::string pageUrl;
  // The web view lives in this window; once it is gone, so is the web view.
  HWND container = nullptr;
};

Response answerRequest(const LocalAnswers& answers, const LocalRequest& request) {
  if (request.target == LocalRequest::Target::PageStore)
    return answers.pageStore.respond(rewriteInterceptedUrl(request.url));
  // Decided when the call is answered, not when it arrived: a page's close request may have
  // taken the web view away meanwhile.
  const bridge::WebViewState state =
      IsWindow(request.container) ? bridge::WebViewState::Alive : bridge::WebViewState::Gone;
  return answers.endpoint.handle(bridge::EndpointRequest{
      request.method, request.url, request.headers, request.body, state, request.pageUrl});
}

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

  class RequestJob;
  Result<std::optional<LocalRequest>> readRequest(ICoreWebView2WebResourceRequest* request);
  Result<void> readEndpointCall(ICoreWebView2WebResourceRequest* request, LocalRequest& call);
  void deliver(ICoreWebView2WebResourceRequestedEventArgs* args, const Response& response);
  Result<void> respondWith(ICoreWebView2WebResourceRequestedEventArgs* args,
                           const Response& response);

  void closeWebView();
  void removeHandlers();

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

  struct Token {
    EventRegistrationToken value{};
    bool registered = false;
  };
  Token m_closeRequested, m_navigationStarting, m_newWindowRequested, m_downloadStarting,
      m_webResourceRequested, m_gotFocus, m_lostFocus, m_fullScreenChanged;
  std::vector<HWND> m_dropWindows;
};

WebViewHost::WebViewHost(const HostContext& host, const WindowDefinition& window,
                         MainWindow& mainWindow)
    : m_host(host),
      m_window(window),
      m_mainWindow(mainWindow),
      m_localOrigin(localOrigin(window)),
      m_startUrl(resolveStartUrl(window.url, m_localOrigin)),
      m_endpointBase(
          bridge::privateBaseUrl(bridge::kEndpointScheme, bridge::UrlForm::HttpLocalhost)) {}

WebViewHost::~WebViewHost() {
  // First, while the web view is still there: answers that have come back are dropped, and
  // their requests completed without one.
  m_workers.reset();
  removeHandlers();
  for (HWND window : m_dropWindows)
    if (IsWindow(window)) RevokeDragDrop(window);
  if (m_controller) m_controller->Close();
  m_profile.Reset();
  m_webView.Reset();
  m_controller.Reset();
  m_environment.Reset();
  if (m_oleInitialised) OleUninitialize();
}

Result<void> WebViewHost::create(const std::optional<std::wstring>& profileFolder) {
  if (auto r = initialiseCom(); !r) return r;                          // step 4
  if (auto r = createContainer(); !r) return r;                        // step 5
  if (auto r = createEnvironment(profileFolder); !r) return r;         // step 6
  if (auto r = createController(); !r) return r;                       // step 7
  if (auto r = applyColourScheme(m_mainWindow.theme()); !r) return r;  // step 8
  if (auto r = applySettings(); !r) return r;
  if (auto r = registerWebViewHandlers(); !r) return r;
  if (auto r = registerLocalOrigin(); !r) return r;  // step 9
  if (auto r = addPageScripts(); !r) return r;
  if (auto r = navigateToStart(); !r) return r;  // step 10
  if (auto r = showAndFocus(); !r) return r;     // step 11
  if (auto r = setUpDrops(); !r) return r;       // step 12
  return registerWindowHandlers();
}

Result<void> WebViewHost::initialiseCom() {
  if (FAILED(m_apartment.result())) return runtimeError(m_apartment.result());
  return {};
}

Result<void> WebViewHost::createContainer() {
  auto container = m_mainWindow.createContainer();
  if (!container) return Error{container.error()};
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

Result<void> WebViewHost::createEnvironment(const std::optional<std::wstring>& profileFolder) {
  ComPtr<ICoreWebView2EnvironmentOptions> options = webview2::makeEnvironmentOptions(
      environmentOptions(m_window, webview2::userInterfaceLanguage()));

  ComPtr<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler> completed;
  completed.Attach(makeHandler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
      this, &WebViewHost::onEnvironmentCreated));
  m_completed = false;
  const std::wstring folder = profileFolder.value_or(L"");
  KV_TRY(createEnvironmentWithOptions(nullptr, folder.c_str(), options.Get(), completed.Get()));
  if (auto waited = waitFor(m_completed); !waited) return waited;
  if (FAILED(m_completion)) return runtimeError(m_completion);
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
  if (auto waited = waitFor(m_completed); !waited) return waited;
  if (FAILED(m_completion)) return runtimeError(m_completion);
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
  ComPtr<ICoreWebView2WindowCloseRequestedEventHandler> close;
  close.Attach(makeHandler<ICoreWebView2WindowCloseRequestedEventHandler>(
      this, &WebViewHost::onWindowCloseRequested));
  KV_TRY(m_webView->add_WindowCloseRequested(close.Get(), &m_closeRequested.value));
  m_closeRequested.registered = true;

  ComPtr<ICoreWebView2NavigationStartingEventHandler> navigation;
  navigation.Attach(makeHandler<ICoreWebView2NavigationStartingEventHandler>(
      this, &WebViewHost::onNavigationStarting));
  KV_TRY(m_webView->add_NavigationStarting(navigation.Get(), &m_navigationStarting.value));
  m_navigationStarting.registered = true;

  ComPtr<ICoreWebView2NewWindowRequestedEventHandler> newWindow;
  newWindow.Attach(makeHandler<ICoreWebView2NewWindowRequestedEventHandler>(
      this, &WebViewHost::onNewWindowRequested));
  KV_TRY(m_webView->add_NewWindowRequested(newWindow.Get(), &m_newWindowRequested.value));
  m_newWindowRequested.registered = true;

  // Downloads are handled only where the runtime reports them (ICoreWebView2_4).
  ComPtr<ICoreWebView2_4> webView4;
  if (SUCCEEDED(m_webView.As(&webView4))) {
    ComPtr<ICoreWebView2DownloadStartingEventHandler> download;
    download.Attach(makeHandler<ICoreWebView2DownloadStartingEventHandler>(
        this, &WebViewHost::onDownloadStarting));
    KV_TRY(webView4->add_DownloadStarting(download.Get(), &m_downloadStarting.value));
    m_downloadStarting.registered = true;
  }
  return {};
}

Result<void> WebViewHost::registerLocalOrigin() {
  if (!m_host.commands) return Error{"the bridge's commands are not registered"};
  m_answers = std::make_shared<const LocalAnswers>(LocalAnswers{
      PageStore(*m_host.manifest.assets, std::string(kPageScheme), originText(m_startUrl)),
      bridge::Endpoint(*m_host.commands, m_host.manifest.permissions, m_host.bridgeKey,
                       m_localOrigin,
                       std::vector<std::string>{std::string(bridge::kEndpointScheme)})});
  auto workers = webview2::WorkerQueue::create();
  if (!workers) return Error{workers.error()};
  m_workers = std::move(workers).value();

  ComPtr<ICoreWebView2WebResourceRequestedEventHandler> requested;
  requested.Attach(makeHandler<ICoreWebView2WebResourceRequestedEventHandler>(
      this, &WebViewHost::onWebResourceRequested));
  KV_TRY(m_webView->add_WebResourceRequested(requested.Get(), &m_webResourceRequested.value));
  m_webResourceRequested.registered = true;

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
  if (!scripts) return Error{scripts.error()};
  m_pageScripts = std::move(scripts).value();
  // One at a time, each waited for, so they run in this order and all are in place before the
  // first navigation.
  for (const std::string& script : m_pageScripts) {
    ComPtr<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler> added;
    added.Attach(makeHandler<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>(
        this, &WebViewHost::onScriptAdded));
    m_completed = false;
    KV_TRY(m_webView->AddScriptToExecuteOnDocumentCreated(widen(script).c_str(), added.Get()));
    if (auto waited = waitFor(m_completed); !waited) return waited;
    if (FAILED(m_completion)) return runtimeError(m_completion);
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
  ComPtr<ICoreWebView2FocusChangedEventHandler> focus;
  focus.Attach(
      makeHandler<ICoreWebView2FocusChangedEventHandler>(this, &WebViewHost::onFocusChanged));
  KV_TRY(m_controller->add_GotFocus(focus.Get(), &m_gotFocus.value));
  m_gotFocus.registered = true;
  KV_TRY(m_controller->add_LostFocus(focus.Get(), &m_lostFocus.value));
  m_lostFocus.registered = true;

  ComPtr<ICoreWebView2ContainsFullScreenElementChangedEventHandler> fullScreen;
  fullScreen.Attach(makeHandler<ICoreWebView2ContainsFullScreenElementChangedEventHandler>(
      this, &WebViewHost::onFullScreenElementChanged));
  KV_TRY(m_webView->add_ContainsFullScreenElementChanged(fullScreen.Get(),
                                                         &m_fullScreenChanged.value));
  m_fullScreenChanged.registered = true;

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
  LPWSTR proposed = nullptr;
  if (SUCCEEDED(args->get_ResultFilePath(&proposed)) && proposed) {
    const std::wstring path(proposed);
    const std::wstring plain = plainDownloadPath(path);
    if (plain != path) args->put_ResultFilePath(plain.c_str());
  }
  CoTaskMemFree(proposed);
  return args->put_Handled(TRUE);
}

// The window shell reports focus entering and leaving the web view as the window's focus
// events; this program subscribes no native listener and no page may listen (the grant is
// empty), so there is nothing further to do.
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
  removeHandlers();
  for (HWND window : m_dropWindows)
    if (IsWindow(window)) RevokeDragDrop(window);
  m_dropWindows.clear();
  if (m_controller) m_controller->Close();
  m_profile.Reset();
  m_webView.Reset();
  m_controller.Reset();
  m_mainWindow.destroyContainer();
  m_container = nullptr;
}

void WebViewHost::removeHandlers() {
  auto remove = [](Token& token, auto&& removal) {
    if (token.registered) removal(token.value);
    token.registered = false;
  };
  if (m_webView) {
    remove(m_closeRequested, [&](auto t) { m_webView->remove_WindowCloseRequested(t); });
    remove(m_navigationStarting, [&](auto t) { m_webView->remove_NavigationStarting(t); });
    remove(m_newWindowRequested, [&](auto t) { m_webView->remove_NewWindowRequested(t); });
    remove(m_webResourceRequested, [&](auto t) { m_webView->remove_WebResourceRequested(t); });
    remove(m_fullScreenChanged,
           [&](auto t) { m_webView->remove_ContainsFullScreenElementChanged(t); });
    ComPtr<ICoreWebView2_4> webView4;
    if (SUCCEEDED(m_webView.As(&webView4)))
      remove(m_downloadStarting, [&](auto t) { webView4->remove_DownloadStarting(t); });
  }
  if (m_controller) {
    remove(m_gotFocus, [&](auto t) { m_controller->remove_GotFocus(t); });
    remove(m_lostFocus, [&](auto t) { m_controller->remove_LostFocus(t); });
  }
}

// ---- The local origin and the bridge endpoint -----------------------------------------------

// One request on its way: read here, answered on a pool thread, handed back here. It holds
// the request's arguments and deferral, which belong to this thread: they are released here,
// or, should this thread be gone, never.
class WebViewHost::RequestJob final : public webview2::WorkerQueue::Job {
 public:
  RequestJob(WebViewHost& host, std::shared_ptr<const LocalAnswers> answers, LocalRequest request,
             ComPtr<ICoreWebView2WebResourceRequestedEventArgs> args,
             ComPtr<ICoreWebView2Deferral> deferral)
      : m_host(host),
        m_answers(std::move(answers)),
        m_request(std::move(request)),
        m_args(std::move(args)),
        m_deferral(std::move(deferral)) {}

  // Also when the answer is dropped: the runtime waits for every deferral to complete.
  ~RequestJob() override {
    if (m_deferral) m_deferral->Complete();
  }

  void run() noexcept override {
    try {
      m_response = answerRequest(*m_answers, m_request);
    } catch (const std::exception& error) {
      // Out of memory, in practice; the page gets a plain failure rather than no answer.
      const std::string text = std::string("the request could not be answered: ") + error.what();
      m_response = Response{500, {{"Content-Type", "text/plain"}}, {text.begin(), text.end()}};
    }
  }

  void finish() noexcept override { m_host.deliver(m_args.Get(), m_response); }

  void abandon() noexcept override {
    (void)m_args.Detach();
    (void)m_deferral.Detach();
  }

 private:
  WebViewHost& m_host;
  const std::shared_ptr<const LocalAnswers> m_answers;
  const LocalRequest m_request;
  ComPtr<ICoreWebView2WebResourceRequestedEventArgs> m_args;
  ComPtr<ICoreWebView2Deferral> m_deferral;
  Response m_response;
};

// Only what the answer needs is read here; the page store's decompression and the endpoint's
// call run on a pool thread, and the answer comes back through the request's deferral.
HRESULT WebViewHost::onWebResourceRequested(ICoreWebView2*,
                                            ICoreWebView2WebResourceRequestedEventArgs* args) {
  if (!args) return E_POINTER;
  ComPtr<ICoreWebView2WebResourceRequest> request;
  const HRESULT result = args->get_Request(&request);
  if (FAILED(result) || !request) return FAILED(result) ? result : E_POINTER;
  auto read = readRequest(request.Get());
  if (!read) return E_FAIL;
  if (!read.value()) return S_OK;  // not a request of ours

  // A runtime that gives no deferral gets its answer before the handler returns.
  ComPtr<ICoreWebView2Deferral> deferral;
  if (FAILED(args->GetDeferral(&deferral))) deferral.Reset();
  const bool deferred = deferral != nullptr;
  std::unique_ptr<webview2::WorkerQueue::Job> job = std::make_unique<RequestJob>(
      *this, m_answers, std::move(*read.value()),
      ComPtr<ICoreWebView2WebResourceRequestedEventArgs>(args), std::move(deferral));
  if (deferred) job = m_workers->submit(std::move(job));
  if (job) {
    job->run();
    job->finish();
  }
  return S_OK;
}

Result<std::optional<LocalRequest>> WebViewHost::readRequest(
    ICoreWebView2WebResourceRequest* request) {
  LPWSTR uri = nullptr;
  KV_TRY(request->get_Uri(&uri));
  LocalRequest call;
  call.url = takeText(uri);
  if (call.url.starts_with(interceptionPrefix())) {
    call.target = LocalRequest::Target::PageStore;
  } else if (call.url.starts_with(m_endpointBase)) {
    call.target = LocalRequest::Target::Endpoint;
    if (auto r = readEndpointCall(request, call); !r) return Error{r.error()};
  } else {
    return std::optional<LocalRequest>();
  }
  return std::optional<LocalRequest>(std::move(call));
}

Result<void> WebViewHost::readEndpointCall(ICoreWebView2WebResourceRequest* request,
                                           LocalRequest& call) {
  LPWSTR method = nullptr;
  KV_TRY(request->get_Method(&method));
  call.method = takeText(method);

  ComPtr<ICoreWebView2HttpRequestHeaders> requestHeaders;
  if (SUCCEEDED(request->get_Headers(&requestHeaders)) && requestHeaders) {
    for (std::string_view name : {bridge::kKeyHeader, std::string_view("Content-Type")}) {
      LPWSTR value = nullptr;
      if (SUCCEEDED(requestHeaders->GetHeader(widen(name).c_str(), &value)) && value)
        call.headers.push_back({std::string(name), takeText(value)});
      else
        CoTaskMemFree(value);
    }
  }

  // At most one byte more than the endpoint accepts, so an oversized body is refused without
  // being held whole.
  ComPtr<IStream> content;
  if (SUCCEEDED(request->get_Content(&content)) && content) {
    std::uint8_t chunk[16384];
    ULONG read = 0;
    while (call.body.size() <= bridge::kMaxBodyBytes &&
           SUCCEEDED(content->Read(chunk, sizeof chunk, &read)) && read > 0)
      call.body.insert(call.body.end(), chunk, chunk + read);
    if (call.body.size() > bridge::kMaxBodyBytes + 1) call.body.resize(bridge::kMaxBodyBytes + 1);
  }

  LPWSTR source = nullptr;
  call.pageUrl = m_webView && SUCCEEDED(m_webView->get_Source(&source)) ? takeText(source) : "";
  call.container = m_container;
  return {};
}

// A web view closed, or gone with its window, while the answer was made takes no answer; the
// request's deferral is completed all the same. A response the runtime refuses leaves the
// request unanswered, which the page sees as a failed load: there is no one else to tell.
void WebViewHost::deliver(ICoreWebView2WebResourceRequestedEventArgs* args,
                          const Response& response) {
  if (!m_webView || !m_mainWindow.container()) return;
  (void)respondWith(args, response);
}

Result<void> WebViewHost::respondWith(ICoreWebView2WebResourceRequestedEventArgs* args,
                                      const Response& response) {
  if (!m_environment) return Error{"no environment"};
  std::string headerText;
  for (const HeaderLine& header : response.headers) {
    if (!headerText.empty()) headerText += "\r\n";
    headerText += header.name + ": " + header.value;
  }
  // A stream over memory of its own (ole32), positioned at the start for the runtime to read.
  ComPtr<IStream> stream;
  KV_TRY(CreateStreamOnHGlobal(nullptr, TRUE, &stream));
  if (!response.body.empty())
    KV_TRY(stream->Write(response.body.data(), static_cast<ULONG>(response.body.size()), nullptr));
  KV_TRY(stream->Seek(LARGE_INTEGER{}, STREAM_SEEK_SET, nullptr));
  ComPtr<ICoreWebView2WebResourceResponse> answer;
  KV_TRY(m_environment->CreateWebResourceResponse(stream.Get(), response.status,
                                                  widen(reasonPhrase(response.status)).c_str(),
                                                  widen(headerText).c_str(), &answer));
  KV_TRY(args->put_Response(answer.Get()));
  return {};
}

}  // namespace

Result<void> createWebView(const HostContext& host, const WindowDefinition& window,
                           MainWindow& mainWindow,
                           const std::optional<std::wstring>& profileFolder) {
  auto state = std::make_shared<WebViewHost>(host, window, mainWindow);
  // Adopted before creation so that the handlers the runtime may call meanwhile find it alive.
  mainWindow.adopt(state);
  if (auto created = state->create(profileFolder); !created)
    return Error{kCreateFailed + created.error()};
  return {};
}

}  // namespace korvinel::win32
