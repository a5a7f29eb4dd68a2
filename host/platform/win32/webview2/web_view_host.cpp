// The web view layer for Windows: the WebView2 environment and controller inside the main
// window's container, the local origin served by the page store, the bridge endpoint, the first
// navigation, drops and the window-level handlers.
//
// Implements: creation from COM initialisation to drops, in order, waiting for each completion
// while the thread keeps dispatching its messages; a time limit on each attempt to start the
// runtime, and another attempt from the environment when it fails or runs out of time
// (creation_retry.h); the colour scheme that follows the window's theme. The settings and event
// policies are policies.h's; the local origin's and the bridge endpoint's requests are answered
// through local_requests.h.

#include "web_view_host.h"

#include <ole2.h>
#include <windows.h>
#include <wrl/client.h>

#include <chrono>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "../../../bridge/bridge.h"
#include "../../../bridge/endpoint.h"
#include "../../../bridge/page_scripts.h"
#include "../../../creation_retry.h"
#include "../../../origin.h"
#include "../../../page_store.h"
#include "../../../webview2_rules.h"
#include "../main_window.h"
#include "../message_wait.h"
#include "../system.h"
#include "com_object.h"
#include "drop_target.h"
#include "environment_options.h"
#include "loader.h"
#include "local_requests.h"
#include "policies.h"
#include "runtime_calls.h"
#include "webview2_api.h"
#include "worker_queue.h"

namespace korvinel::webview2 {

namespace {

using Microsoft::WRL::ComPtr;
using win32::dispatchFor;
using win32::dispatchUntil;
using win32::MainWindow;
using win32::narrow;
using win32::widen;

constexpr char kCreateFailed[] = "failed to create webview: ";

// Why an attempt to start the runtime failed: the runtime's answer, which another attempt may
// mend, or the end of the wait for it (the window closed, the message queue failed).
struct StartFailure {
  Error error;
  std::optional<HRESULT> runtimeResult;
};
using StartResult = Result<void, StartFailure>;

// `profileFolder` in UTF-8, for the failures that concern it.
StartFailure runtimeFailure(HRESULT result, std::string_view profileFolder) {
  Error error = runtimeError(result);
  if (const std::string meaning = creationFailureMeaning(result, profileFolder); !meaning.empty())
    error.message += " (" + meaning + ")";
  return {std::move(error), result};
}

using Clock = std::chrono::steady_clock;

std::chrono::milliseconds since(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
}

// One attempt to start the runtime: what its completions bring. The runtime holds the
// handlers, which share this with the host. Once the host has given the attempt up (its time
// ran out, or it failed), a completion that still comes finds it abandoned and lets go of what
// it brings at once: nothing of it is used, and no web view of it stays in the container.
class StartAttempt {
 public:
  // Before each call whose completion is awaited.
  void expectCompletion() { m_completed = false; }
  const bool& completed() const { return m_completed; }
  HRESULT result() const { return m_result; }

  ComPtr<ICoreWebView2Environment>& environment() { return m_environment; }
  ComPtr<ICoreWebView2Controller>& controller() { return m_controller; }

  void abandon() {
    m_abandoned = true;
    if (m_controller) m_controller->Close();
    m_controller.Reset();
    m_environment.Reset();
  }

  HRESULT onEnvironmentCreated(HRESULT result, ICoreWebView2Environment* environment) {
    if (m_abandoned) return S_OK;
    m_result = result;
    m_environment = environment;
    m_completed = true;
    return S_OK;
  }

  HRESULT onControllerCreated(HRESULT result, ICoreWebView2Controller* controller) {
    if (m_abandoned) {
      if (controller) controller->Close();
      return S_OK;
    }
    m_result = result;
    m_controller = controller;
    m_completed = true;
    return S_OK;
  }

 private:
  bool m_abandoned = false;
  bool m_completed = false;
  HRESULT m_result = S_OK;
  ComPtr<ICoreWebView2Environment> m_environment;
  ComPtr<ICoreWebView2Controller> m_controller;
};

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

  Result<void> create(const std::wstring& profileFolder);

 private:
  Result<void> initialiseCom();
  Result<void> createContainer();
  Result<void> startRuntime(const std::wstring& profileFolder);
  StartResult createEnvironment(const std::shared_ptr<StartAttempt>& attempt,
                                const std::wstring& profileFolder, Clock::time_point deadline);
  StartResult createController(const std::shared_ptr<StartAttempt>& attempt,
                               Clock::time_point deadline);
  StartFailure startFailure(HRESULT result) const {
    return runtimeFailure(result, m_profileFolder);
  }
  Result<void> applyColourScheme(Theme theme);
  Result<void> registerLocalOrigin();
  Result<void> addPageScripts();
  Result<void> navigateToStart();
  Result<void> showAndFocus();
  Result<void> setUpDrops();
  Result<void> registerWindowHandlers();

  // Wait for the pending completion and fail with its result.
  Result<void> awaitCompletion();
  // Wait for the attempt's pending completion until `deadline`: fail with its result, or with
  // the attempt's time running out.
  StartResult awaitStart(const StartAttempt& attempt, Clock::time_point deadline);

  // Completions.
  HRESULT onScriptAdded(HRESULT result, LPCWSTR id);

  HRESULT onWebResourceRequested(ICoreWebView2* sender,
                                 ICoreWebView2WebResourceRequestedEventArgs* args);
  void deliver(ICoreWebView2WebResourceRequestedEventArgs* args, const Response& response);

  void closeWebView();
  // Removes every handler and lets go of the web view; the environment stays for the host.
  void teardown();

  const HostContext& m_host;
  const WindowDefinition& m_window;
  MainWindow& m_mainWindow;
  EventPolicies m_policies;
  ComApartment m_apartment;
  bool m_oleInitialised = false;

  const LocalUrls m_urls;
  std::shared_ptr<const LocalAnswers> m_answers;
  std::unique_ptr<WorkerQueue> m_workers;
  std::vector<std::string> m_pageScripts;

  HWND m_container = nullptr;
  std::string m_profileFolder;              // UTF-8, for reports
  std::shared_ptr<StartAttempt> m_attempt;  // while the runtime starts
  ComPtr<ICoreWebView2Environment> m_environment;
  ComPtr<ICoreWebView2Controller> m_controller;
  ComPtr<ICoreWebView2> m_webView;
  ComPtr<ICoreWebView2Profile> m_profile;

  // Completion results, read once the wait for them ends.
  bool m_completed = false;
  HRESULT m_completion = S_OK;

  Subscriptions m_events;
  std::vector<HWND> m_dropWindows;
};

WebViewHost::WebViewHost(const HostContext& host, const WindowDefinition& window,
                         MainWindow& mainWindow)
    : m_host(host),
      m_window(window),
      m_mainWindow(mainWindow),
      m_policies(
          mainWindow, [this] { closeWebView(); }, LocalUrls(window)),
      m_urls(window) {}

WebViewHost::~WebViewHost() {
  // First, while the web view is still there: answers that have come back are dropped, and
  // their requests completed without one.
  m_workers.reset();
  if (m_attempt) m_attempt->abandon();
  teardown();
  m_environment.Reset();
  if (m_oleInitialised) OleUninitialize();
}

Result<void> WebViewHost::create(const std::wstring& profileFolder) {
  if (auto r = initialiseCom(); !r) return r;
  if (auto r = createContainer(); !r) return r;
  if (auto r = startRuntime(profileFolder); !r) return r;
  if (auto r = applyColourScheme(m_mainWindow.theme()); !r) return r;
  if (auto r = applySettings(m_webView.Get(), m_window); !r) return r;
  if (auto r = m_policies.subscribeWebView(m_webView, m_environment, m_events); !r) return r;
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

Result<void> WebViewHost::awaitCompletion() {
  if (auto waited = dispatchUntil(m_completed); !waited) return waited;
  if (FAILED(m_completion)) return runtimeError(m_completion);
  return {};
}

StartResult WebViewHost::awaitStart(const StartAttempt& attempt, Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  auto waited = dispatchUntil(attempt.completed(), left);
  if (!waited) return StartFailure{waited.failure(), {}};
  if (!waited.value()) return startFailure(kAttemptTimedOut);
  if (FAILED(attempt.result())) return startFailure(attempt.result());
  return {};
}

// The environment and the controller in it, within the time creation_retry.h gives each
// attempt. A failure the runtime reports, or an attempt that runs out of time, is tried again
// from the environment as long as creation_retry.h allows; the last failure is reported. The
// waits keep dispatching this thread's messages, so the window stays responsive and closing it
// ends start-up at once.
Result<void> WebViewHost::startRuntime(const std::wstring& profileFolder) {
  m_profileFolder = narrow(profileFolder);
  const auto began = Clock::now();
  CreationRetry retry;
  for (;;) {
    const auto deadline = Clock::now() + attemptTimeLimit(since(began));
    m_attempt = std::make_shared<StartAttempt>();
    StartResult started = createEnvironment(m_attempt, profileFolder, deadline);
    if (started) started = createController(m_attempt, deadline);
    if (started) {
      m_environment = std::move(m_attempt->environment());
      m_controller = std::move(m_attempt->controller());
      m_attempt.reset();
      return {};
    }
    // Whatever the attempt left goes before anything else, also a completion still to come.
    m_webView.Reset();
    std::exchange(m_attempt, nullptr)->abandon();
    const StartFailure& failure = started.failure();
    if (!failure.runtimeResult) return failure.error;
    const auto delay = retry.afterFailure(*failure.runtimeResult, since(began));
    if (!delay) return failure.error;
    if (auto waited = dispatchFor(*delay); !waited) return waited;
  }
}

StartResult WebViewHost::createEnvironment(const std::shared_ptr<StartAttempt>& attempt,
                                           const std::wstring& profileFolder,
                                           Clock::time_point deadline) {
  ComPtr<ICoreWebView2EnvironmentOptions> options =
      makeEnvironmentOptions(environmentOptions(m_window, userInterfaceLanguage()));

  ComPtr<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler> completed;
  completed.Attach(makeHandler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
      attempt, &StartAttempt::onEnvironmentCreated));
  attempt->expectCompletion();
  KV_TRY(createEnvironmentWithOptions(profileFolder, options.Get(), completed.Get()), startFailure);
  if (auto done = awaitStart(*attempt, deadline); !done) return done;
  // A success without an environment is the runtime's fault, which another attempt may not
  // repeat.
  if (!attempt->environment()) return startFailure(E_UNEXPECTED);
  return {};
}

// Every runtime at or above the search's floor has ICoreWebView2Environment10.
StartResult WebViewHost::createController(const std::shared_ptr<StartAttempt>& attempt,
                                          Clock::time_point deadline) {
  ComPtr<ICoreWebView2Environment10> environment;
  KV_TRY(attempt->environment().As(&environment), startFailure);
  ComPtr<ICoreWebView2ControllerOptions> options;
  KV_TRY(environment->CreateCoreWebView2ControllerOptions(&options), startFailure);
  if (!options) return startFailure(E_UNEXPECTED);
  // Private mode as the definition's incognito says (off: the profile persists); no default
  // background colour is set, because the definition asks for neither transparency nor a colour.
  KV_TRY(options->put_IsInPrivateModeEnabled(m_window.incognito ? TRUE : FALSE), startFailure);

  ComPtr<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler> completed;
  completed.Attach(makeHandler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
      attempt, &StartAttempt::onControllerCreated));
  attempt->expectCompletion();
  KV_TRY(environment->CreateCoreWebView2ControllerWithOptions(m_container, options.Get(),
                                                              completed.Get()),
         startFailure);
  if (auto done = awaitStart(*attempt, deadline); !done) return done;
  if (!attempt->controller()) return startFailure(E_UNEXPECTED);
  KV_TRY(attempt->controller()->get_CoreWebView2(&m_webView), startFailure);
  if (!m_webView) return startFailure(E_UNEXPECTED);
  return {};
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

Result<void> WebViewHost::registerLocalOrigin() {
  m_answers = std::make_shared<const LocalAnswers>(
      LocalAnswers{PageStore(*m_host.manifest.assets, m_urls.origin),
                   bridge::Endpoint(m_host.commands, m_host.manifest.permissions, m_host.bridgeKey,
                                    m_urls.form)});
  auto workers = WorkerQueue::create();
  if (!workers) return workers.failure();
  m_workers = std::move(workers).value();

  if (auto r = m_events.subscribe(this, m_webView, &ICoreWebView2::add_WebResourceRequested,
                                  &ICoreWebView2::remove_WebResourceRequested,
                                  &WebViewHost::onWebResourceRequested);
      !r)
    return r;

  const std::wstring filters[] = {widen(m_urls.pagePrefix) + L"*",
                                  widen(m_urls.endpointPrefix) + L"*"};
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
  const bridge::PageScriptOptions options{m_host.bridgeKey, m_urls.form, m_window.label,
                                          m_window.label};
  auto scripts = bridge::pageScripts(m_host.commands, options);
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
  KV_TRY(m_webView->Navigate(widen(m_urls.startUrl).c_str()));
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
    target.Attach(makeDropTarget(
        m_container, [this](const DragDropEvent& event) { m_policies.onDragDrop(event); }));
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
  if (auto r = m_policies.subscribeWindow(m_controller, m_webView, m_events); !r) return r;
  m_mainWindow.setThemeChangedHandler([this](Theme theme) {
    // Nothing reports a refusal here: the page keeps the scheme it had.
    (void)applyColourScheme(theme);
  });
  return {};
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
  auto read = readLocalRequest(request.Get(), m_urls, m_webView.Get(), m_container);
  if (!read) return E_FAIL;
  if (!read.value()) return S_OK;  // not a request of ours

  // A runtime that gives no deferral gets its answer before the handler returns.
  ComPtr<ICoreWebView2Deferral> deferral;
  if (FAILED(args->GetDeferral(&deferral))) deferral.Reset();
  const bool deferred = deferral != nullptr;
  std::unique_ptr<WorkerQueue::Job> job =
      makeRequestJob([this](ICoreWebView2WebResourceRequestedEventArgs* answered,
                            const Response& response) { deliver(answered, response); },
                     m_answers, std::move(*read.value()),
                     ComPtr<ICoreWebView2WebResourceRequestedEventArgs>(args), std::move(deferral));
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
  (void)respondWith(m_environment.Get(), args, response);
}

}  // namespace

Result<void> createWebView(const HostContext& host, const WindowDefinition& window,
                           MainWindow& mainWindow, const std::wstring& profileFolder) {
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

}  // namespace korvinel::webview2
