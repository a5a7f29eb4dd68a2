// A stand-in for the WebView2 runtime, for tests only; never shipped. Built as the runtime's
// DLL (EmbeddedBrowserWebView.dll, exporting its entry point) from the host's own interface
// declarations and installed into a test's Wine prefix the way the runtime's installer does,
// so that the host finds it through its own search. It records what the host asks of it in a
// log file and then drives the host through a script of actions.
//
//   KORVINEL_STANDIN_LOG     path of the log file (UTF-8, one record a line)
//   KORVINEL_STANDIN_SCRIPT  path of a script, one action a line, run after the first
//                            navigation; blank lines and lines starting with '#' are skipped
//   KORVINEL_STANDIN_COMPLETE=inside
//                            the environment's completion is called inside the entry point
//                            rather than later from the message loop, as older runtimes do
//   KORVINEL_STANDIN_HOLD=environment|controller
//                            that completion never comes; the main window is closed instead,
//                            as a user closes it while the runtime is still starting
//   KORVINEL_STANDIN_FOREIGN_CHILD=1
//                            the container also gets a child window of another process (as
//                            the real runtime's browser process puts its windows there)
//   KORVINEL_STANDIN_FAIL=environment|controller
//                            that creation fails, reported through its completion with no
//                            object, as the runtime reports a failed start;
//   KORVINEL_STANDIN_FAIL_TIMES=N|always
//                            the first N times (default 1), counted in this process, or always;
//   KORVINEL_STANDIN_FAIL_RESULT=0x...[,0x...]
//                            with these results in turn, the last for every later failure
//                            (default E_FAIL);
//   KORVINEL_STANDIN_FAIL_THEN_CLOSE=1
//                            and right after each failure the main window is closed, as a
//                            user closes it while the host waits to try again
//   KORVINEL_STANDIN_UPDATE=VERSION
//                            at the first failure, the runtime is updated first: a copy of the
//                            stand-in goes into a version folder VERSION beside its own, and the
//                            user's installation record of the stable channel names it
//   KORVINEL_STANDIN_NEVER=environment|controller
//                            that completion never comes, and nothing else happens;
//   KORVINEL_STANDIN_SEND_CANCELLED=1
//                            a navigation cancelled in NavigationStarting still sends its
//                            request (open, follow), as some runtime versions do
//   KORVINEL_STANDIN_NEVER_THEN=late|close
//                            late: only the first time, and that completion comes after all,
//                            with a working object, once the host asks for its next
//                            environment; close: the main window is closed once the host asks
//                            for its second environment, as a user closes it while it waits
//
// Each copy records "loaded PATH" when a process loads it.
//
// Addresses in the script: "\uXXXX" stands for that UTF-16 code unit (a lone surrogate makes
// text that is not well-formed), and a leading "!" makes the address unreadable: the host's
// get_Uri fails for it, while the stand-in itself still goes by the rest.
//
// Like the runtime, the stand-in answers only the interfaces its version has: installed in a
// version folder older than 101.0.1210.39, its environment lacks ICoreWebView2Environment10.
//
// Actions:
//   request URL [METHOD]   sends a request through the interception; logs the answer, and how
//                          it came: through a deferral or in the handler, after the handler
//                          returned or not, and on which thread
//   requests URL...        sends every request (GET) before any answer can come back; then
//                          holds this thread without dispatching and logs whether a message
//                          reached its queue meanwhile, i.e. whether another thread worked
//                          on the answers; then logs each answer as they come
//   navigate URL           raises NavigationStarting; logs whether the host cancelled
//   redirect URL           raises NavigationStarting for a server's redirect of the navigation
//                          under way (IsRedirected set); logs whether the host cancelled
//   open URL               a navigation as the runtime makes it: raises NavigationStarting; then,
//                          unless cancelled (or cancelled, with KORVINEL_STANDIN_SEND_CANCELLED),
//                          sends its request as a document through the interception, and to
//                          the network (plain HTTP only) when no handler answers it there; a
//                          redirect in the answer is followed the same way. Logs each step and
//                          what the web view got in the end ("outcome")
//   follow URL             the same for a server's redirect of the navigation under way
//   image URL              sends a request for an image of the page through the interception,
//                          and to the network when no handler answers it there
//   newwindow URL          raises NewWindowRequested; logs handled and whether a window was set
//   download PATH          raises DownloadStarting with PATH proposed; logs the result path
//   closerequest [URL]     raises WindowCloseRequested; logs which windows remain. With a URL,
//                          a request for it is sent first and is still unanswered when the
//                          close request comes; its answer is logged when it is completed
//   fullscreen 1|0         changes ContainsFullScreenElement; logs the main window's frame
//   focus got|lost         raises the controller's GotFocus or LostFocus
//   theme light|dark       writes the user's app theme and announces the settings change
//   frame                  logs the main window's frame
//   droptarget             logs whether a drop target is registered on the runtime's window
//   close                  posts WM_CLOSE to the main window

#include <ole2.h>
#include <shlwapi.h>
#include <windows.h>
#include <winhttp.h>
#include <wrl/client.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/text.h"
#include "webview2/com_object.h"
#include "webview2/webview2_api.h"
#include "wide_text.h"

using korvinel::webview2::ComObject;
using Microsoft::WRL::ComPtr;

// An object of the runtime answers for every version of its interface, not only the newest.
template <typename Leaf, typename... Earlier>
class Versioned : public ComObject<Leaf> {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (out && ((iid == __uuidof(Earlier)) || ...)) {
      *out = static_cast<Leaf*>(this);
      this->AddRef();
      return S_OK;
    }
    return ComObject<Leaf>::QueryInterface(iid, out);
  }
};

#define KV_NOT_USED(name) \
  HRESULT STDMETHODCALLTYPE name() override { return E_NOTIMPL; }

namespace {

// ---- Text and log ---------------------------------------------------------------------------

using korvinel::win32::copyOut;

std::string narrow(const wchar_t* text) { return text ? korvinel::win32::narrow(text) : ""; }

std::wstring widen(const std::string& text) { return korvinel::win32::widen(text); }

std::string environmentValue(const char* name) {
  char buffer[2048];
  const DWORD length = GetEnvironmentVariableA(name, buffer, sizeof buffer);
  return length > 0 && length < sizeof buffer ? std::string(buffer, length) : std::string();
}

// Values in records are escaped (common/text.h) so that each record stays on one line.
using korvinel::tests::escaped;

void record(const std::string& line) {
  static const std::string path = environmentValue("KORVINEL_STANDIN_LOG");
  if (path.empty()) return;
  std::ofstream out(path, std::ios::app | std::ios::binary);
  out << line << '\n';
}

std::string flag(BOOL value) { return value ? "1" : "0"; }

// The runtime's objects belong to the thread that created the environment; a call from any
// other thread is logged, since a real runtime would refuse it.
DWORD g_uiThread = 0;

bool onUiThread() { return GetCurrentThreadId() == g_uiThread; }

void checkThread(const char* call) {
  if (!onUiThread()) record(std::string("wrong-thread ") + call);
}

std::uint64_t fnv1a(const std::vector<std::uint8_t>& bytes) {
  std::uint64_t hash = 0xcbf29ce484222325ull;
  for (std::uint8_t b : bytes) hash = (hash ^ b) * 0x100000001b3ull;
  return hash;
}

std::string hex(std::uint64_t value) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%016llx", static_cast<unsigned long long>(value));
  return buffer;
}

std::string windowText(HWND window) {
  if (!window || !IsWindow(window)) return "gone";
  char name[128] = {};
  GetClassNameA(window, name, sizeof name);
  return name;
}

// ---- Tasks on the calling thread ------------------------------------------------------------

// The runtime completes its work later, on the thread that asked, through that thread's
// message queue; the stand-in does the same through a message-only window.
constexpr UINT kRunTask = WM_APP + 77;
std::deque<std::function<void()>> g_tasks;
HWND g_taskWindow = nullptr;

LRESULT CALLBACK taskProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == kRunTask && !g_tasks.empty()) {
    auto task = std::move(g_tasks.front());
    g_tasks.pop_front();
    task();
    return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

void post(std::function<void()> task) {
  if (!g_taskWindow) {
    WNDCLASSW type{};
    type.lpfnWndProc = taskProc;
    type.hInstance = GetModuleHandleW(nullptr);
    type.lpszClassName = L"KorvinelStandinTasks";
    RegisterClassW(&type);
    g_taskWindow = CreateWindowW(type.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                 type.hInstance, nullptr);
  }
  g_tasks.push_back(std::move(task));
  PostMessageW(g_taskWindow, kRunTask, 0, 0);
}

// ---- Small runtime objects ------------------------------------------------------------------

// Runs `done` once: with true when Complete is called, or with false when the last reference
// goes without it.
class Deferral final : public ComObject<ICoreWebView2Deferral> {
 public:
  explicit Deferral(std::function<void(bool completed)> done = {}) : m_done(std::move(done)) {}
  ~Deferral() override {
    if (m_done) m_done(false);
  }
  HRESULT STDMETHODCALLTYPE Complete() override {
    checkThread("Deferral::Complete");
    if (!m_done) return E_UNEXPECTED;
    auto done = std::move(m_done);
    m_done = nullptr;
    done(true);
    return S_OK;
  }

 private:
  std::function<void(bool)> m_done;
};

class ResponseHeaders final : public ComObject<ICoreWebView2HttpResponseHeaders> {
 public:
  std::vector<std::pair<std::string, std::string>> lines;
  HRESULT STDMETHODCALLTYPE AppendHeader(LPCWSTR name, LPCWSTR value) override {
    lines.emplace_back(narrow(name), narrow(value));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Contains(LPCWSTR, BOOL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetHeader(LPCWSTR, LPWSTR*) override { return E_NOTIMPL; }
  KV_NOT_USED(GetHeaders)
  KV_NOT_USED(GetIterator)
};

class Response final : public ComObject<ICoreWebView2WebResourceResponse> {
 public:
  Response(IStream* content, int status, LPCWSTR reason, LPCWSTR headers)
      : m_content(content),
        m_status(status),
        m_reason(narrow(reason)),
        m_headerText(narrow(headers)) {}

  int status() const { return m_status; }
  // The value of a header line the response was made with, or empty.
  std::string header(const std::string& name) const {
    std::istringstream lines(m_headerText);
    for (std::string line; std::getline(lines, line);) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line.size() > name.size() + 1 && line.compare(0, name.size(), name) == 0 &&
          line[name.size()] == ':')
        return line.substr(line.find_first_not_of(' ', name.size() + 1));
    }
    return {};
  }

  std::string describe() {
    std::vector<std::uint8_t> body;
    if (m_content) {
      LARGE_INTEGER start{};
      m_content->Seek(start, STREAM_SEEK_SET, nullptr);
      std::uint8_t chunk[4096];
      ULONG read = 0;
      while (SUCCEEDED(m_content->Read(chunk, sizeof chunk, &read)) && read > 0)
        body.insert(body.end(), chunk, chunk + read);
    }
    std::string headers = m_headerText;
    for (auto& [name, value] : m_appended->lines) headers += "\r\n" + name + ": " + value;
    return "status=" + std::to_string(m_status) + " reason=" + m_reason +
           " length=" + std::to_string(body.size()) + " fnv=" + hex(fnv1a(body)) +
           " headers=" + escaped(headers);
  }

  HRESULT STDMETHODCALLTYPE get_Content(IStream** content) override {
    *content = m_content.Get();
    if (*content) (*content)->AddRef();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Content(IStream* content) override {
    m_content = content;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Headers(ICoreWebView2HttpResponseHeaders** headers) override {
    return m_appended.CopyTo(headers);
  }
  HRESULT STDMETHODCALLTYPE get_StatusCode(int* status) override {
    *status = m_status;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_StatusCode(int status) override {
    m_status = status;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_ReasonPhrase(LPWSTR* reason) override {
    return copyOut(widen(m_reason), reason);
  }
  HRESULT STDMETHODCALLTYPE put_ReasonPhrase(LPCWSTR reason) override {
    m_reason = narrow(reason);
    return S_OK;
  }

 private:
  ComPtr<IStream> m_content;
  int m_status;
  std::string m_reason;
  std::string m_headerText;
  ComPtr<ResponseHeaders> m_appended{[] { return new ResponseHeaders(); }()};
};

class RequestHeaders final : public ComObject<ICoreWebView2HttpRequestHeaders> {
 public:
  HRESULT STDMETHODCALLTYPE GetHeader(LPCWSTR, LPWSTR*) override {
    return HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
  }
  KV_NOT_USED(GetHeaders)
  HRESULT STDMETHODCALLTYPE Contains(LPCWSTR, BOOL* contains) override {
    *contains = FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetHeader(LPCWSTR, LPCWSTR) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE RemoveHeader(LPCWSTR) override { return S_OK; }
  KV_NOT_USED(GetIterator)
};

class Request final : public ComObject<ICoreWebView2WebResourceRequest> {
 public:
  // readable: false when get_Uri is to fail.
  Request(std::wstring uri, std::wstring method, bool readable = true)
      : m_uri(std::move(uri)), m_method(std::move(method)), m_readable(readable) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override {
    checkThread("Request::get_Uri");
    if (!m_readable) return E_FAIL;
    return copyOut(m_uri, uri);
  }
  HRESULT STDMETHODCALLTYPE put_Uri(LPCWSTR uri) override {
    m_uri = uri;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Method(LPWSTR* method) override {
    checkThread("Request::get_Method");
    return copyOut(m_method, method);
  }
  HRESULT STDMETHODCALLTYPE put_Method(LPCWSTR method) override {
    m_method = method;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Content(IStream** content) override {
    checkThread("Request::get_Content");
    *content = nullptr;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Content(IStream*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE get_Headers(ICoreWebView2HttpRequestHeaders** headers) override {
    checkThread("Request::get_Headers");
    *headers = new RequestHeaders();
    return S_OK;
  }

 private:
  std::wstring m_uri;
  std::wstring m_method;
  bool m_readable;
};

class ResourceArgs final : public ComObject<ICoreWebView2WebResourceRequestedEventArgs> {
 public:
  // completed: false when the deferral was let go without Complete.
  using Answered = std::function<void(ResourceArgs&, bool completed)>;
  ResourceArgs(ComPtr<Request> request, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context,
               Answered answered)
      : m_request(std::move(request)), m_context(context), m_answered(std::move(answered)) {}
  ComPtr<ICoreWebView2WebResourceResponse> response;
  bool deferred = false;
  bool handlerReturned = false;  // set by the stand-in once every handler has returned

  HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest** request) override {
    checkThread("ResourceArgs::get_Request");
    return m_request.CopyTo(request);
  }
  HRESULT STDMETHODCALLTYPE get_Response(ICoreWebView2WebResourceResponse** out) override {
    checkThread("ResourceArgs::get_Response");
    return response.CopyTo(out);
  }
  HRESULT STDMETHODCALLTYPE put_Response(ICoreWebView2WebResourceResponse* value) override {
    checkThread("ResourceArgs::put_Response");
    response = value;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** deferral) override {
    checkThread("ResourceArgs::GetDeferral");
    if (!deferral) return E_POINTER;
    deferred = true;
    ComPtr<ResourceArgs> self(this);  // the deferral keeps the request alive until it completes
    *deferral = new Deferral([self](bool completed) { self->m_answered(*self.Get(), completed); });
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE
  get_ResourceContext(COREWEBVIEW2_WEB_RESOURCE_CONTEXT* context) override {
    *context = m_context;
    return S_OK;
  }

 private:
  ComPtr<Request> m_request;
  COREWEBVIEW2_WEB_RESOURCE_CONTEXT m_context;
  Answered m_answered;
};

class NavigationArgs final : public ComObject<ICoreWebView2NavigationStartingEventArgs> {
 public:
  NavigationArgs(std::wstring uri, bool redirected, bool readable = true)
      : m_uri(std::move(uri)), m_redirected(redirected), m_readable(readable) {}
  BOOL cancel = FALSE;
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override {
    if (!m_readable) return E_FAIL;
    return copyOut(m_uri, uri);
  }
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* value) override {
    *value = TRUE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_IsRedirected(BOOL* value) override {
    *value = m_redirected ? TRUE : FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_RequestHeaders(ICoreWebView2HttpRequestHeaders** headers) override {
    *headers = new RequestHeaders();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* value) override {
    *value = cancel;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Cancel(BOOL value) override {
    cancel = value;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* id) override {
    *id = 1;
    return S_OK;
  }

 private:
  std::wstring m_uri;
  bool m_redirected;
  bool m_readable;
};

class NewWindowArgs final : public ComObject<ICoreWebView2NewWindowRequestedEventArgs> {
 public:
  explicit NewWindowArgs(std::wstring uri) : m_uri(std::move(uri)) {}
  BOOL handled = FALSE;
  bool windowSet = false;
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override { return copyOut(m_uri, uri); }
  HRESULT STDMETHODCALLTYPE put_NewWindow(ICoreWebView2* window) override {
    windowSet = window != nullptr;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_NewWindow(ICoreWebView2** window) override {
    *window = nullptr;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL value) override {
    handled = value;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Handled(BOOL* value) override {
    *value = handled;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* value) override {
    *value = TRUE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** deferral) override {
    *deferral = new Deferral();
    return S_OK;
  }
  KV_NOT_USED(get_WindowFeatures)

 private:
  std::wstring m_uri;
};

class DownloadArgs final : public ComObject<ICoreWebView2DownloadStartingEventArgs> {
 public:
  explicit DownloadArgs(std::wstring path) : path(std::move(path)) {}
  std::wstring path;
  BOOL cancel = FALSE;
  BOOL handled = FALSE;
  KV_NOT_USED(get_DownloadOperation)
  HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* value) override {
    *value = cancel;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Cancel(BOOL value) override {
    cancel = value;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_ResultFilePath(LPWSTR* value) override {
    return copyOut(path, value);
  }
  HRESULT STDMETHODCALLTYPE put_ResultFilePath(LPCWSTR value) override {
    if (!value) return E_INVALIDARG;
    path = value;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Handled(BOOL* value) override {
    *value = handled;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL value) override {
    handled = value;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** deferral) override {
    *deferral = new Deferral();
    return S_OK;
  }
};

// ---- Settings and profile -------------------------------------------------------------------

#define KV_RECORDED_BOOL(name)                                 \
  HRESULT STDMETHODCALLTYPE get_##name(BOOL* value) override { \
    *value = TRUE;                                             \
    return S_OK;                                               \
  }                                                            \
  HRESULT STDMETHODCALLTYPE put_##name(BOOL value) override {  \
    record("setting " #name " " + flag(value));                \
    return S_OK;                                               \
  }

class Settings final
    : public Versioned<ICoreWebView2Settings9, ICoreWebView2Settings, ICoreWebView2Settings2,
                       ICoreWebView2Settings3, ICoreWebView2Settings4, ICoreWebView2Settings5,
                       ICoreWebView2Settings6> {
 public:
  KV_RECORDED_BOOL(IsScriptEnabled)
  KV_RECORDED_BOOL(IsWebMessageEnabled)
  KV_RECORDED_BOOL(AreDefaultScriptDialogsEnabled)
  KV_RECORDED_BOOL(IsStatusBarEnabled)
  KV_RECORDED_BOOL(AreDevToolsEnabled)
  KV_RECORDED_BOOL(AreDefaultContextMenusEnabled)
  KV_RECORDED_BOOL(AreHostObjectsAllowed)
  KV_RECORDED_BOOL(IsZoomControlEnabled)
  KV_RECORDED_BOOL(IsBuiltInErrorPageEnabled)
  HRESULT STDMETHODCALLTYPE get_UserAgent(LPWSTR* value) override {
    return copyOut(L"Standin", value);
  }
  HRESULT STDMETHODCALLTYPE put_UserAgent(LPCWSTR value) override {
    record("setting UserAgent " + narrow(value));
    return S_OK;
  }
  KV_RECORDED_BOOL(AreBrowserAcceleratorKeysEnabled)
  KV_RECORDED_BOOL(IsPasswordAutosaveEnabled)
  KV_RECORDED_BOOL(IsGeneralAutofillEnabled)
  KV_RECORDED_BOOL(IsPinchZoomEnabled)
  KV_RECORDED_BOOL(IsSwipeNavigationEnabled)
  KV_SETTINGS7_SLOTS(KV_NOT_USED)
  KV_SETTINGS8_SLOTS(KV_NOT_USED)
  KV_RECORDED_BOOL(IsNonClientRegionSupportEnabled)
};

class Profile final : public ComObject<ICoreWebView2Profile> {
 public:
  HRESULT STDMETHODCALLTYPE get_ProfileName(LPWSTR* value) override {
    return copyOut(L"Default", value);
  }
  HRESULT STDMETHODCALLTYPE get_IsInPrivateModeEnabled(BOOL* value) override {
    *value = FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_ProfilePath(LPWSTR* value) override { return copyOut(L"", value); }
  HRESULT STDMETHODCALLTYPE get_DefaultDownloadFolderPath(LPWSTR* value) override {
    return copyOut(L"", value);
  }
  HRESULT STDMETHODCALLTYPE put_DefaultDownloadFolderPath(LPCWSTR) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE
  get_PreferredColorScheme(COREWEBVIEW2_PREFERRED_COLOR_SCHEME* value) override {
    *value = m_scheme;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE
  put_PreferredColorScheme(COREWEBVIEW2_PREFERRED_COLOR_SCHEME value) override {
    m_scheme = value;
    record("profile PreferredColorScheme " + std::to_string(static_cast<int>(value)));
    return S_OK;
  }

 private:
  COREWEBVIEW2_PREFERRED_COLOR_SCHEME m_scheme = COREWEBVIEW2_PREFERRED_COLOR_SCHEME_AUTO;
};

// ---- Handler lists --------------------------------------------------------------------------

template <typename Handler>
class HandlerList {
 public:
  HRESULT add(const char* event, Handler* handler, EventRegistrationToken* token) {
    if (!handler || !token) return E_INVALIDARG;
    token->value = ++m_next;
    m_entries.push_back({token->value, handler});
    record(std::string("add ") + event);
    return S_OK;
  }
  HRESULT remove(const char* event, EventRegistrationToken token) {
    for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
      if (it->token == token.value) {
        m_entries.erase(it);
        record(std::string("remove ") + event);
        return S_OK;
      }
    }
    record(std::string("remove ") + event + " unknown-token");
    return S_OK;
  }
  template <typename... Args>
  int invoke(Args... args) {
    int count = 0;
    auto copy = m_entries;  // a handler may remove itself
    for (auto& entry : copy) {
      if (FAILED(entry.handler->Invoke(args...))) record("handler-failed");
      ++count;
    }
    return count;
  }
  size_t size() const { return m_entries.size(); }

 private:
  struct Entry {
    std::int64_t token;
    ComPtr<Handler> handler;
  };
  std::vector<Entry> m_entries;
  std::int64_t m_next = 0;
};

// ---- Web view -------------------------------------------------------------------------------

class Controller;

struct Filter {
  std::wstring pattern;
  COREWEBVIEW2_WEB_RESOURCE_CONTEXT context;
};

// An image of a page: COREWEBVIEW2_WEB_RESOURCE_CONTEXT_IMAGE, the published enumeration's
// fourth value (after ALL, DOCUMENT and STYLESHEET). The host declares only the two it uses.
constexpr auto kImageContext = static_cast<COREWEBVIEW2_WEB_RESOURCE_CONTEXT>(3);

bool matches(const std::wstring& pattern, const std::wstring& text) {
  // '*' matches any run of characters, as the runtime's filters do.
  size_t p = 0, t = 0, star = std::wstring::npos, mark = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == L'*') {
      star = p++;
      mark = t;
    } else if (p < pattern.size() && pattern[p] == text[t]) {
      ++p;
      ++t;
    } else if (star != std::wstring::npos) {
      p = star + 1;
      t = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == L'*') ++p;
  return p == pattern.size();
}

class WebView final
    : public Versioned<ICoreWebView2_22, ICoreWebView2, ICoreWebView2_4, ICoreWebView2_13> {
 public:
  HandlerList<ICoreWebView2NavigationStartingEventHandler> navigationStarting;
  HandlerList<ICoreWebView2NewWindowRequestedEventHandler> newWindowRequested;
  HandlerList<ICoreWebView2DownloadStartingEventHandler> downloadStarting;
  HandlerList<ICoreWebView2WindowCloseRequestedEventHandler> windowCloseRequested;
  HandlerList<ICoreWebView2ContainsFullScreenElementChangedEventHandler> fullScreenChanged;
  HandlerList<ICoreWebView2WebResourceRequestedEventHandler> webResourceRequested;
  HandlerList<ICoreWebView2WebMessageReceivedEventHandler> webMessageReceived;
  std::vector<Filter> filters;
  BOOL containsFullScreenElement = FALSE;
  Controller* controller = nullptr;

  HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** settings) override {
    record("get Settings");
    return m_settings.CopyTo(settings);
  }
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* uri) override { return copyOut(m_source, uri); }
  // A navigation of the stand-in's own has loaded this document.
  void shows(std::wstring uri) { m_source = std::move(uri); }
  HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override;
  KV_NOT_USED(NavigateToString)
  HRESULT STDMETHODCALLTYPE add_NavigationStarting(ICoreWebView2NavigationStartingEventHandler* h,
                                                   EventRegistrationToken* t) override {
    return navigationStarting.add("NavigationStarting", h, t);
  }
  HRESULT STDMETHODCALLTYPE remove_NavigationStarting(EventRegistrationToken t) override {
    return navigationStarting.remove("NavigationStarting", t);
  }
  KV_NOT_USED(add_ContentLoading)
  KV_NOT_USED(remove_ContentLoading)
  KV_NOT_USED(add_SourceChanged)
  KV_NOT_USED(remove_SourceChanged)
  KV_NOT_USED(add_HistoryChanged)
  KV_NOT_USED(remove_HistoryChanged)
  KV_NOT_USED(add_NavigationCompleted)
  KV_NOT_USED(remove_NavigationCompleted)
  KV_NOT_USED(add_FrameNavigationStarting)
  KV_NOT_USED(remove_FrameNavigationStarting)
  KV_NOT_USED(add_FrameNavigationCompleted)
  KV_NOT_USED(remove_FrameNavigationCompleted)
  KV_NOT_USED(add_ScriptDialogOpening)
  KV_NOT_USED(remove_ScriptDialogOpening)
  KV_NOT_USED(add_PermissionRequested)
  KV_NOT_USED(remove_PermissionRequested)
  KV_NOT_USED(add_ProcessFailed)
  KV_NOT_USED(remove_ProcessFailed)
  HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
      LPCWSTR script,
      ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) override {
    const std::string text = narrow(script);
    const std::vector<std::uint8_t> bytes(text.begin(), text.end());
    const std::wstring id = std::to_wstring(++m_scripts);
    record("script " + narrow(id.c_str()) + " length=" + std::to_string(bytes.size()) +
           " fnv=" + hex(fnv1a(bytes)));
    ComPtr<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler> done(handler);
    if (done) post([done, id] { done->Invoke(S_OK, id.c_str()); });
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE RemoveScriptToExecuteOnDocumentCreated(LPCWSTR) override {
    return S_OK;
  }
  KV_NOT_USED(ExecuteScript)
  KV_NOT_USED(CapturePreview)
  KV_NOT_USED(Reload)
  HRESULT STDMETHODCALLTYPE PostWebMessageAsJson(LPCWSTR json) override {
    record("post-json " + narrow(json));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE PostWebMessageAsString(LPCWSTR text) override {
    record("post-string " + narrow(text));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_WebMessageReceived(ICoreWebView2WebMessageReceivedEventHandler* h,
                                                   EventRegistrationToken* t) override {
    return webMessageReceived.add("WebMessageReceived", h, t);
  }
  HRESULT STDMETHODCALLTYPE remove_WebMessageReceived(EventRegistrationToken t) override {
    return webMessageReceived.remove("WebMessageReceived", t);
  }
  KV_NOT_USED(CallDevToolsProtocolMethod)
  KV_NOT_USED(get_BrowserProcessId)
  KV_NOT_USED(get_CanGoBack)
  KV_NOT_USED(get_CanGoForward)
  KV_NOT_USED(GoBack)
  KV_NOT_USED(GoForward)
  KV_NOT_USED(GetDevToolsProtocolEventReceiver)
  KV_NOT_USED(Stop)
  HRESULT STDMETHODCALLTYPE add_NewWindowRequested(ICoreWebView2NewWindowRequestedEventHandler* h,
                                                   EventRegistrationToken* t) override {
    return newWindowRequested.add("NewWindowRequested", h, t);
  }
  HRESULT STDMETHODCALLTYPE remove_NewWindowRequested(EventRegistrationToken t) override {
    return newWindowRequested.remove("NewWindowRequested", t);
  }
  KV_NOT_USED(add_DocumentTitleChanged)
  KV_NOT_USED(remove_DocumentTitleChanged)
  KV_NOT_USED(get_DocumentTitle)
  KV_NOT_USED(AddHostObjectToScript)
  KV_NOT_USED(RemoveHostObjectFromScript)
  KV_NOT_USED(OpenDevToolsWindow)
  HRESULT STDMETHODCALLTYPE
  add_ContainsFullScreenElementChanged(ICoreWebView2ContainsFullScreenElementChangedEventHandler* h,
                                       EventRegistrationToken* t) override {
    return fullScreenChanged.add("ContainsFullScreenElementChanged", h, t);
  }
  HRESULT STDMETHODCALLTYPE
  remove_ContainsFullScreenElementChanged(EventRegistrationToken t) override {
    return fullScreenChanged.remove("ContainsFullScreenElementChanged", t);
  }
  HRESULT STDMETHODCALLTYPE get_ContainsFullScreenElement(BOOL* value) override {
    *value = containsFullScreenElement;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_WebResourceRequested(
      ICoreWebView2WebResourceRequestedEventHandler* h, EventRegistrationToken* t) override {
    return webResourceRequested.add("WebResourceRequested", h, t);
  }
  HRESULT STDMETHODCALLTYPE remove_WebResourceRequested(EventRegistrationToken t) override {
    return webResourceRequested.remove("WebResourceRequested", t);
  }
  HRESULT STDMETHODCALLTYPE
  AddWebResourceRequestedFilter(LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) override {
    record("filter " + narrow(uri) + " context=" + std::to_string(static_cast<int>(context)));
    filters.push_back({uri, context});
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE
  RemoveWebResourceRequestedFilter(LPCWSTR, COREWEBVIEW2_WEB_RESOURCE_CONTEXT) override {
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_WindowCloseRequested(
      ICoreWebView2WindowCloseRequestedEventHandler* h, EventRegistrationToken* t) override {
    return windowCloseRequested.add("WindowCloseRequested", h, t);
  }
  HRESULT STDMETHODCALLTYPE remove_WindowCloseRequested(EventRegistrationToken t) override {
    return windowCloseRequested.remove("WindowCloseRequested", t);
  }
  KV_WEBVIEW2_SLOTS(KV_NOT_USED)
  KV_WEBVIEW3_SLOTS(KV_NOT_USED)
  KV_WEBVIEW4_SLOTS(KV_NOT_USED)
  HRESULT STDMETHODCALLTYPE add_DownloadStarting(ICoreWebView2DownloadStartingEventHandler* h,
                                                 EventRegistrationToken* t) override {
    return downloadStarting.add("DownloadStarting", h, t);
  }
  HRESULT STDMETHODCALLTYPE remove_DownloadStarting(EventRegistrationToken t) override {
    return downloadStarting.remove("DownloadStarting", t);
  }
  KV_WEBVIEW5_SLOTS(KV_NOT_USED)
  KV_WEBVIEW6_SLOTS(KV_NOT_USED)
  KV_WEBVIEW7_SLOTS(KV_NOT_USED)
  KV_WEBVIEW8_SLOTS(KV_NOT_USED)
  KV_WEBVIEW9_SLOTS(KV_NOT_USED)
  KV_WEBVIEW10_SLOTS(KV_NOT_USED)
  KV_WEBVIEW11_SLOTS(KV_NOT_USED)
  KV_WEBVIEW12_SLOTS(KV_NOT_USED)
  HRESULT STDMETHODCALLTYPE get_Profile(ICoreWebView2Profile** profile) override {
    record("get Profile");
    return m_profile.CopyTo(profile);
  }
  KV_WEBVIEW14_SLOTS(KV_NOT_USED)
  KV_WEBVIEW15_SLOTS(KV_NOT_USED)
  KV_WEBVIEW16_SLOTS(KV_NOT_USED)
  KV_WEBVIEW17_SLOTS(KV_NOT_USED)
  KV_WEBVIEW18_SLOTS(KV_NOT_USED)
  KV_WEBVIEW19_SLOTS(KV_NOT_USED)
  KV_WEBVIEW20_SLOTS(KV_NOT_USED)
  KV_WEBVIEW21_SLOTS(KV_NOT_USED)
  HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilterWithRequestSourceKinds(
      LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context,
      COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS kinds) override {
    record("filter " + narrow(uri) + " context=" + std::to_string(static_cast<int>(context)) +
           " sources=" + hex(static_cast<std::uint32_t>(kinds)).substr(8));
    filters.push_back({uri, context});
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE RemoveWebResourceRequestedFilterWithRequestSourceKinds(
      LPCWSTR, COREWEBVIEW2_WEB_RESOURCE_CONTEXT,
      COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS) override {
    return S_OK;
  }

 private:
  ComPtr<Settings> m_settings{[] { return new Settings(); }()};
  ComPtr<Profile> m_profile{[] { return new Profile(); }()};
  std::wstring m_source;
  int m_scripts = 0;
  bool m_scriptStarted = false;
};

// ---- Controller -----------------------------------------------------------------------------

LRESULT CALLBACK engineProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcW(window, message, wParam, lParam);
}

// Stands for the runtime's own window inside the host's container.
HWND makeEngineWindow(HWND parent) {
  WNDCLASSW type{};
  type.lpfnWndProc = engineProc;
  type.hInstance = GetModuleHandleW(nullptr);
  type.lpszClassName = L"KorvinelStandinEngine";
  RegisterClassW(&type);
  return CreateWindowW(type.lpszClassName, L"", WS_CHILD | WS_CLIPCHILDREN, 0, 0, 0, 0, parent,
                       nullptr, type.hInstance, nullptr);
}

class Controller final : public Versioned<ICoreWebView2Controller4, ICoreWebView2Controller> {
 public:
  Controller(HWND parent) : parentWindow(parent), mainWindow(GetAncestor(parent, GA_ROOT)) {
    engineWindow = makeEngineWindow(parent);
    m_webView->controller = this;
  }
  HWND parentWindow;
  HWND mainWindow;
  HWND engineWindow = nullptr;
  HandlerList<ICoreWebView2FocusChangedEventHandler> gotFocus;
  HandlerList<ICoreWebView2FocusChangedEventHandler> lostFocus;
  WebView& webView() { return *m_webView.Get(); }

  HRESULT STDMETHODCALLTYPE get_IsVisible(BOOL* value) override {
    *value = m_visible;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL value) override {
    m_visible = value;
    record("controller IsVisible " + flag(value));
    if (IsWindow(engineWindow)) ShowWindow(engineWindow, value ? SW_SHOW : SW_HIDE);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Bounds(RECT* bounds) override {
    *bounds = m_bounds;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Bounds(RECT bounds) override {
    m_bounds = bounds;
    RECT client{};
    GetClientRect(parentWindow, &client);
    record("controller Bounds " + std::to_string(bounds.left) + "," + std::to_string(bounds.top) +
           "," + std::to_string(bounds.right) + "," + std::to_string(bounds.bottom) +
           " container-client=" + std::to_string(client.right) + "x" +
           std::to_string(client.bottom));
    if (IsWindow(engineWindow))
      MoveWindow(engineWindow, bounds.left, bounds.top, bounds.right - bounds.left,
                 bounds.bottom - bounds.top, TRUE);
    return S_OK;
  }
  KV_NOT_USED(get_ZoomFactor)
  KV_NOT_USED(put_ZoomFactor)
  KV_NOT_USED(add_ZoomFactorChanged)
  KV_NOT_USED(remove_ZoomFactorChanged)
  KV_NOT_USED(SetBoundsAndZoomFactor)
  HRESULT STDMETHODCALLTYPE MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON reason) override {
    record("controller MoveFocus " + std::to_string(static_cast<int>(reason)));
    if (IsWindow(engineWindow)) SetFocus(engineWindow);
    return S_OK;
  }
  KV_NOT_USED(add_MoveFocusRequested)
  KV_NOT_USED(remove_MoveFocusRequested)
  HRESULT STDMETHODCALLTYPE add_GotFocus(ICoreWebView2FocusChangedEventHandler* h,
                                         EventRegistrationToken* t) override {
    return gotFocus.add("GotFocus", h, t);
  }
  HRESULT STDMETHODCALLTYPE remove_GotFocus(EventRegistrationToken t) override {
    return gotFocus.remove("GotFocus", t);
  }
  HRESULT STDMETHODCALLTYPE add_LostFocus(ICoreWebView2FocusChangedEventHandler* h,
                                          EventRegistrationToken* t) override {
    return lostFocus.add("LostFocus", h, t);
  }
  HRESULT STDMETHODCALLTYPE remove_LostFocus(EventRegistrationToken t) override {
    return lostFocus.remove("LostFocus", t);
  }
  KV_NOT_USED(add_AcceleratorKeyPressed)
  KV_NOT_USED(remove_AcceleratorKeyPressed)
  HRESULT STDMETHODCALLTYPE get_ParentWindow(HWND* parent) override {
    *parent = parentWindow;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_ParentWindow(HWND parent) override {
    parentWindow = parent;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Close() override {
    record("controller Close");
    if (IsWindow(engineWindow)) DestroyWindow(engineWindow);
    engineWindow = nullptr;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** webView) override {
    return m_webView.CopyTo(webView);
  }
  KV_CONTROLLER2_SLOTS(KV_NOT_USED)
  KV_CONTROLLER3_SLOTS(KV_NOT_USED)
  HRESULT STDMETHODCALLTYPE get_AllowExternalDrop(BOOL* value) override {
    *value = m_externalDrop;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_AllowExternalDrop(BOOL value) override {
    m_externalDrop = value;
    record("controller AllowExternalDrop " + flag(value));
    return S_OK;
  }

 private:
  ComPtr<WebView> m_webView{[] { return new WebView(); }()};
  BOOL m_visible = FALSE;
  BOOL m_externalDrop = TRUE;
  RECT m_bounds{};
};

// ---- The script -----------------------------------------------------------------------------

std::vector<std::string> loadScript() {
  std::vector<std::string> lines;
  const std::string path = environmentValue("KORVINEL_STANDIN_SCRIPT");
  if (path.empty()) return lines;
  std::ifstream in(path, std::ios::binary);
  for (std::string line; std::getline(in, line);) {
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    lines.push_back(line);
  }
  return lines;
}

class Script {
 public:
  Script(Controller* controller) : m_controller(controller), m_lines(loadScript()) {}
  void next() {
    if (m_at >= m_lines.size()) {
      record("script-done");
      return;
    }
    const std::string line = m_lines[m_at++];
    std::istringstream words(line);
    std::string action, argument, extra;
    words >> action;
    std::getline(words >> std::ws, argument);
    run(action, argument);
  }

 private:
  void continueLater() {
    post([this] { next(); });
  }

  void run(const std::string& action, const std::string& argument) {
    WebView& view = m_controller->webView();
    if (action == "request") {
      std::string url = argument, method = "GET";
      const size_t space = argument.find(' ');
      if (space != std::string::npos) {
        url = argument.substr(0, space);
        method = argument.substr(space + 1);
      }
      send(view, url, method, COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT,
           [this](Response*) { continueLater(); });
      return;
    }
    if (action == "open" || action == "follow") {
      load(view, argument, action == "follow", 0);
      return;
    }
    if (action == "image") {
      send(view, argument, "GET", kImageContext, [this, argument](Response* response) {
        if (!response) record("image " + argument + " network " + network(argument));
        continueLater();
      });
      return;
    }
    if (action == "requests") {
      inFlight(view, argument);
      return;
    }
    if (action == "navigate" || action == "redirect") {
      const ScriptAddress address = scriptAddress(argument);
      ComPtr<NavigationArgs> args;
      args.Attach(new NavigationArgs(address.text, action == "redirect", address.readable));
      const int handlers =
          view.navigationStarting.invoke(static_cast<ICoreWebView2*>(&view), args.Get());
      record((action == "redirect" ? "redirect " : "navigation ") + argument +
             " handlers=" + std::to_string(handlers) + " cancel=" + flag(args->cancel));
    } else if (action == "newwindow") {
      ComPtr<NewWindowArgs> args;
      args.Attach(new NewWindowArgs(widen(argument)));
      const int handlers =
          view.newWindowRequested.invoke(static_cast<ICoreWebView2*>(&view), args.Get());
      record("newwindow " + argument + " handlers=" + std::to_string(handlers) +
             " handled=" + flag(args->handled) + " window=" + (args->windowSet ? "set" : "none") +
             " toplevel-windows=" + std::to_string(countTopLevel()));
    } else if (action == "download") {
      ComPtr<DownloadArgs> args;
      args.Attach(new DownloadArgs(widen(argument)));
      const int handlers =
          view.downloadStarting.invoke(static_cast<ICoreWebView2*>(&view), args.Get());
      record("download handlers=" + std::to_string(handlers) +
             " path=" + narrow(args->path.c_str()) + " handled=" + flag(args->handled) +
             " cancel=" + flag(args->cancel));
    } else if (action == "closerequest") {
      // With a URL, the request's answer, not this action, moves the script on.
      const bool pending = !argument.empty();
      if (pending)
        send(view, argument, "GET", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT,
             [this](Response*) { continueLater(); });
      const int handlers = view.windowCloseRequested.invoke(static_cast<ICoreWebView2*>(&view),
                                                            static_cast<IUnknown*>(nullptr));
      record("closerequest handlers=" + std::to_string(handlers) +
             " container=" + windowText(m_controller->parentWindow) +
             " main=" + windowText(m_controller->mainWindow));
      if (pending) return;
    } else if (action == "fullscreen") {
      view.containsFullScreenElement = argument == "1";
      const int handlers = view.fullScreenChanged.invoke(static_cast<ICoreWebView2*>(&view),
                                                         static_cast<IUnknown*>(nullptr));
      record("fullscreen " + argument + " handlers=" + std::to_string(handlers) + " " + frame());
    } else if (action == "focus") {
      auto& list = argument == "got" ? m_controller->gotFocus : m_controller->lostFocus;
      const int handlers = list.invoke(static_cast<ICoreWebView2Controller*>(m_controller),
                                       static_cast<IUnknown*>(nullptr));
      record("focus " + argument + " handlers=" + std::to_string(handlers));
    } else if (action == "theme") {
      setTheme(argument == "light" ? 1 : 0);
      record("theme " + argument);
    } else if (action == "frame") {
      record("frame " + frame());
    } else if (action == "droptarget") {
      dropTarget();
    } else if (action == "close") {
      record("close");
      PostMessageW(m_controller->mainWindow, WM_CLOSE, 0, 0);
      return;  // nothing runs after the window goes
    } else {
      record("unknown-action " + action);
    }
    continueLater();
  }

  // Sends one request through the interception, as a request of the given context; logs its
  // answer when it comes, then runs `then` with the answer, or with nothing when no handler
  // answered it. A script address (scriptAddress) that the host cannot read stays unreadable.
  void send(WebView& view, const std::string& url, const std::string& method,
            COREWEBVIEW2_WEB_RESOURCE_CONTEXT context, std::function<void(Response*)> then) {
    const ScriptAddress address = scriptAddress(url);
    bool filtered = false;
    for (const Filter& filter : view.filters) {
      const bool contextMatches =
          filter.context == COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL || filter.context == context;
      filtered = filtered || (contextMatches && matches(filter.pattern, address.text));
    }
    if (!filtered) {
      record("response " + url + " not-intercepted");
      then(nullptr);
      return;
    }
    ComPtr<Request> request;
    request.Attach(new Request(address.text, widen(method), address.readable));
    auto report = [url, method, then](ResourceArgs& args, bool completed) {
      auto* response = static_cast<Response*>(args.response.Get());
      record("response " + method + " " + url + " " +
             (response ? response->describe() : std::string("none")));
      const char* via = !args.deferred ? "handler" : completed ? "deferral" : "released-deferral";
      record("answer " + method + " " + url + " via=" + via + " after-return=" +
             flag(args.handlerReturned) + " thread=" + (onUiThread() ? "ui" : "other"));
      then(response);
    };
    ComPtr<ResourceArgs> args;
    args.Attach(new ResourceArgs(request, context, report));
    const int handlers =
        view.webResourceRequested.invoke(static_cast<ICoreWebView2*>(&view), args.Get());
    args->handlerReturned = true;
    if (handlers == 0) record("response " + url + " no-handler");
    if (!args->deferred) report(*args.Get(), true);
  }

  // One step of a navigation (open, follow): NavigationStarting, then its request, through the
  // interception and on to the network; a redirect in the interception's answer is the next
  // step. Ends with one "outcome" record: what the web view got in the end.
  void load(WebView& view, const std::string& url, bool redirected, int hops) {
    const ScriptAddress address = scriptAddress(url);
    ComPtr<NavigationArgs> args;
    args.Attach(new NavigationArgs(address.text, redirected, address.readable));
    const int handlers =
        view.navigationStarting.invoke(static_cast<ICoreWebView2*>(&view), args.Get());
    record((redirected ? "follow " : "open ") + url + " handlers=" + std::to_string(handlers) +
           " cancel=" + flag(args->cancel));
    if (args->cancel && environmentValue("KORVINEL_STANDIN_SEND_CANCELLED") != "1") {
      record("outcome " + url + " nothing");
      continueLater();
      return;
    }
    send(view, url, "GET", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT,
         [this, &view, url, hops](Response* response) {
           if (!response) {
             record("outcome " + url + " network " + network(url));
             continueLater();
             return;
           }
           const std::string location = response->header("Location");
           if (response->status() / 100 == 3 && !location.empty()) {
             if (hops < 10) {
               load(view, location, true, hops + 1);
               return;
             }
             record("outcome " + url + " too-many-redirects");
           } else {
             if (response->status() == 200) view.shows(scriptAddress(url).text);
             record("outcome " + url + " interception " + response->describe());
           }
           continueLater();
         });
  }

  // An address as the script writes it (see the top of this file).
  struct ScriptAddress {
    std::wstring text;
    bool readable = true;
  };
  static ScriptAddress scriptAddress(const std::string& written) {
    ScriptAddress address;
    std::string_view rest = written;
    if (rest.starts_with("!")) {
      address.readable = false;
      rest.remove_prefix(1);
    }
    const std::wstring wide = widen(std::string(rest));
    for (size_t i = 0; i < wide.size(); ++i) {
      if (wide.compare(i, 2, L"\\u") == 0 && i + 6 <= wide.size()) {
        address.text +=
            static_cast<wchar_t>(std::wcstoul(wide.substr(i + 2, 4).c_str(), nullptr, 16));
        i += 5;
      } else {
        address.text += wide[i];
      }
    }
    return address;
  }

  // The request as the network gets it: a plain-HTTP GET (the stand-in speaks no TLS). Returns
  // what came back: "status=N", "failed=ERROR" or "not-sent" for another scheme.
  static std::string network(const std::string& written) {
    const std::wstring url = scriptAddress(written).text;
    URL_COMPONENTS parts{};
    parts.dwStructSize = sizeof parts;
    parts.dwSchemeLength = parts.dwHostNameLength = parts.dwUrlPathLength = static_cast<DWORD>(-1);
    if (!WinHttpCrackUrl(url.c_str(), 0, 0, &parts))
      return "failed=" + std::to_string(GetLastError());
    if (parts.nScheme != INTERNET_SCHEME_HTTP) return "not-sent";
    struct Close {
      void operator()(HINTERNET handle) const { WinHttpCloseHandle(handle); }
    };
    using Handle = std::unique_ptr<void, Close>;
    Handle session(WinHttpOpen(L"KorvinelStandin", WINHTTP_ACCESS_TYPE_NO_PROXY,
                               WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
    if (!session) return "failed=" + std::to_string(GetLastError());
    // Bounds for a machine under load, not waits: the test's server answers at once.
    WinHttpSetTimeouts(session.get(), 60000, 60000, 60000, 60000);
    const std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
    Handle connection(WinHttpConnect(session.get(), host.c_str(), parts.nPort, 0));
    if (!connection) return "failed=" + std::to_string(GetLastError());
    // The path runs on to the end of the address, query included.
    Handle request(WinHttpOpenRequest(connection.get(), L"GET", parts.lpszUrlPath, nullptr,
                                      WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES, 0));
    if (!request ||
        !WinHttpSendRequest(request.get(), WINHTTP_NO_ADDITIONAL_HEADERS, 0,
                            WINHTTP_NO_REQUEST_DATA, 0, 0, 0) ||
        !WinHttpReceiveResponse(request.get(), nullptr))
      return "failed=" + std::to_string(GetLastError());
    DWORD status = 0;
    DWORD size = sizeof status;
    if (!WinHttpQueryHeaders(request.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                             WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX))
      return "failed=" + std::to_string(GetLastError());
    return "status=" + std::to_string(status);
  }

  // Every request goes out before this thread returns to its loop, so no answer can come back
  // through the loop before all are sent. Then the thread waits without dispatching: a message
  // that reaches its queue meanwhile was posted by another thread, which was working on the
  // answers while this one ran nothing of the host's.
  void inFlight(WebView& view, const std::string& argument) {
    struct State {
      size_t count = 0;
      size_t left = 0;
      size_t early = 0;  // answered before every request was out
      bool sending = true;
    };
    auto state = std::make_shared<State>();
    std::istringstream words(argument);
    std::vector<std::string> urls;
    for (std::string url; words >> url;) urls.push_back(url);
    if (urls.empty()) {
      record("in-flight count=0");
      continueLater();
      return;
    }
    state->count = state->left = urls.size();
    for (const std::string& url : urls) {
      send(view, url, "GET", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT, [this, state](Response*) {
        if (state->sending) ++state->early;
        if (--state->left > 0) return;
        record("in-flight-done answered=" + std::to_string(state->count));
        continueLater();
      });
    }
    state->sending = false;

    bool queued = false;
    for (int waited = 0; waited < 10000 && !queued; waited += 5) {
      Sleep(5);
      MSG message;
      queued = (HIWORD(GetQueueStatus(QS_POSTMESSAGE)) & QS_POSTMESSAGE) &&
               PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE | PM_QS_POSTMESSAGE) &&
               message.hwnd != g_taskWindow;
    }
    record("in-flight count=" + std::to_string(state->count) + " answered-before-return=" +
           std::to_string(state->early) + " queued-while-held=" + flag(queued));
  }

  std::string frame() {
    HWND main = m_controller->mainWindow;
    RECT window{};
    GetWindowRect(main, &window);
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    GetMonitorInfoW(MonitorFromWindow(main, MONITOR_DEFAULTTONEAREST), &monitor);
    const LONG_PTR style = GetWindowLongPtrW(main, GWL_STYLE);
    auto rect = [](const RECT& r) {
      return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) +
             "," + std::to_string(r.bottom);
    };
    return "caption=" + flag((style & WS_CAPTION) == WS_CAPTION) + " window=" + rect(window) +
           " monitor=" + rect(monitor.rcMonitor);
  }

  int countTopLevel() {
    struct Count {
      DWORD process;
      int visible = 0;
    } count{GetCurrentProcessId()};
    EnumWindows(
        [](HWND window, LPARAM data) -> BOOL {
          auto* c = reinterpret_cast<Count*>(data);
          DWORD process = 0;
          GetWindowThreadProcessId(window, &process);
          if (process == c->process && IsWindowVisible(window)) ++c->visible;
          return TRUE;
        },
        reinterpret_cast<LPARAM>(&count));
    return count.visible;
  }

  void setTheme(DWORD light) {
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER,
                        L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize", 0,
                        nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) == ERROR_SUCCESS) {
      RegSetValueExW(key, L"AppsUseLightTheme", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&light),
                     sizeof light);
      RegCloseKey(key);
    }
    SendMessageW(m_controller->mainWindow, WM_SETTINGCHANGE, 0,
                 reinterpret_cast<LPARAM>(L"ImmersiveColorSet"));
  }

  // A window that already has a drop target refuses a second registration.
  void dropTarget() {
    class Probe final : public ComObject<IDropTarget> {
      HRESULT STDMETHODCALLTYPE DragEnter(IDataObject*, DWORD, POINTL, DWORD*) override {
        return E_NOTIMPL;
      }
      HRESULT STDMETHODCALLTYPE DragOver(DWORD, POINTL, DWORD*) override { return E_NOTIMPL; }
      HRESULT STDMETHODCALLTYPE DragLeave() override { return E_NOTIMPL; }
      HRESULT STDMETHODCALLTYPE Drop(IDataObject*, DWORD, POINTL, DWORD*) override {
        return E_NOTIMPL;
      }
    };
    ComPtr<IDropTarget> probe;
    probe.Attach(new Probe());
    HWND engine = m_controller->engineWindow;
    const HRESULT result = RegisterDragDrop(engine, probe.Get());
    if (SUCCEEDED(result)) RevokeDragDrop(engine);
    record(std::string("droptarget engine-window=") +
           (result == DRAGDROP_E_ALREADYREGISTERED ? "registered" : "free"));
  }

  Controller* m_controller;
  std::vector<std::string> m_lines;
  size_t m_at = 0;
};

HRESULT STDMETHODCALLTYPE WebView::Navigate(LPCWSTR uri) {
  m_source = uri ? uri : L"";
  record("navigate " + narrow(uri));
  if (!m_scriptStarted && controller) {
    m_scriptStarted = true;
    static Script* script = nullptr;
    script = new Script(controller);  // lives until the process ends
    post([] { script->next(); });
  }
  return S_OK;
}

// ---- Environment ----------------------------------------------------------------------------

class ControllerOptions final : public ComObject<ICoreWebView2ControllerOptions> {
 public:
  std::wstring profileName;
  BOOL privateMode = FALSE;
  HRESULT STDMETHODCALLTYPE get_ProfileName(LPWSTR* value) override {
    return copyOut(profileName, value);
  }
  HRESULT STDMETHODCALLTYPE put_ProfileName(LPCWSTR value) override {
    profileName = value ? value : L"";
    record("controller-options ProfileName " + narrow(value));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_IsInPrivateModeEnabled(BOOL* value) override {
    *value = privateMode;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_IsInPrivateModeEnabled(BOOL value) override {
    privateMode = value;
    record("controller-options IsInPrivateModeEnabled " + flag(value));
    return S_OK;
  }
};

std::string modulePath();

// The host's main window: the top-level window of this thread.
HWND hostMainWindow() {
  HWND found = nullptr;
  EnumThreadWindows(
      GetCurrentThreadId(),
      [](HWND window, LPARAM out) -> BOOL {
        if (windowText(window) != "KorvinelWindow") return TRUE;
        *reinterpret_cast<HWND*>(out) = window;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&found));
  return found;
}

// ---- Versions and failures ------------------------------------------------------------------

// The version the stand-in was installed as: its version folder's name, three folders above
// the DLL (<version>\EBWebView\x64\EmbeddedBrowserWebView.dll); in a fixed-version folder, the
// version of its version resource.
struct RuntimeVersion {
  unsigned parts[4] = {145, 0, 3800, 47};
  bool atLeast(const RuntimeVersion& other) const {
    for (int i = 0; i < 4; ++i)
      if (parts[i] != other.parts[i]) return parts[i] > other.parts[i];
    return true;
  }
};

RuntimeVersion installedVersion() {
  std::string path = modulePath();
  for (int up = 0; up < 3; ++up) path = path.substr(0, path.find_last_of('\\'));
  const std::string folder = path.substr(path.find_last_of('\\') + 1);
  RuntimeVersion read;
  char rest = 0;
  const int parsed = std::sscanf(folder.c_str(), "%u.%u.%u.%u%c", &read.parts[0], &read.parts[1],
                                 &read.parts[2], &read.parts[3], &rest);
  return parsed == 4 ? read : RuntimeVersion{};
}

// The release notes of SDK 1.0.1210.39: ICoreWebView2Environment10 needs runtime 101.0.1210.39.
bool hasEnvironment10() {
  static const bool has = installedVersion().atLeast(RuntimeVersion{{101, 0, 1210, 39}});
  return has;
}

// Failures so far, in this process.
int g_failures = 0;

// Whether the creation of `what` fails this time, as KORVINEL_STANDIN_FAIL asks; counts it.
bool failsNow(const char* what) {
  if (environmentValue("KORVINEL_STANDIN_FAIL") != what) return false;
  const std::string times = environmentValue("KORVINEL_STANDIN_FAIL_TIMES");
  if (times != "always" && g_failures >= (times.empty() ? 1 : std::atoi(times.c_str())))
    return false;
  ++g_failures;
  return true;
}

// The result of the failure counted last: the entries of KORVINEL_STANDIN_FAIL_RESULT
// (comma-separated) in turn, the last one for every failure after it.
HRESULT failureResult(int failure) {
  std::stringstream entries(environmentValue("KORVINEL_STANDIN_FAIL_RESULT"));
  HRESULT result = E_FAIL;
  std::string entry;
  for (int i = 0; i < failure && std::getline(entries, entry, ','); ++i)
    result = static_cast<HRESULT>(std::strtoul(entry.c_str(), nullptr, 16));
  return result;
}

void updateRuntime();

// The completion comes later with the failure and no object. A task posted right after it
// records whether the host kept dispatching messages before it tried again.
template <typename Handler>
void failLater(ComPtr<Handler> done) {
  const HRESULT result = failureResult(g_failures);
  updateRuntime();
  post([done, result] {
    char code[16];
    std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(result));
    record(std::string("fail ") + environmentValue("KORVINEL_STANDIN_FAIL") + " " + code);
    done->Invoke(result, nullptr);
    post([] { record("dispatched after-failure"); });
    if (environmentValue("KORVINEL_STANDIN_FAIL_THEN_CLOSE") == "1")
      PostMessageW(hostMainWindow(), WM_CLOSE, 0, 0);
  });
}

// The completion is kept, never called, and the user closes the main window meanwhile.
template <typename Handler>
void holdInsteadOfCompleting(const char* what, ComPtr<Handler> handler) {
  static std::vector<ComPtr<IUnknown>> held;
  held.push_back(handler);
  record(std::string("hold ") + what);
  post([] { PostMessageW(hostMainWindow(), WM_CLOSE, 0, 0); });
}

// Whether the creation of `what` never completes this time, as KORVINEL_STANDIN_NEVER asks.
bool neverCompletes(const char* what) {
  static bool once = false;
  if (environmentValue("KORVINEL_STANDIN_NEVER") != what) return false;
  if (environmentValue("KORVINEL_STANDIN_NEVER_THEN") != "late") return true;
  return !std::exchange(once, true);
}

// The completion kept by neverCompletes, to come late; empty when there is none.
std::function<void()> g_late;

// Keeps `handler` without calling it. With KORVINEL_STANDIN_NEVER_THEN=late, `late` makes the
// object it completes with later.
template <typename Handler, typename Make>
void neverComplete(const char* what, ComPtr<Handler> handler, Make late) {
  record(std::string("never ") + what);
  if (environmentValue("KORVINEL_STANDIN_NEVER_THEN") == "late") {
    g_late = [handler, late, what = std::string(what)] {
      auto object = late();
      record("late " + what + "-completed");
      handler->Invoke(S_OK, object.Get());
    };
    return;
  }
  static std::vector<ComPtr<IUnknown>> kept;
  kept.push_back(handler);
}

// A runtime update as the installer makes one, done once, at the first failure: a new version
// folder beside this copy's, holding a copy of it, and the user's record of the stable channel
// naming it.
void updateRuntime() {
  static bool updated = false;
  const std::string version = environmentValue("KORVINEL_STANDIN_UPDATE");
  if (version.empty() || std::exchange(updated, true)) return;
  std::string application = modulePath();
  for (int up = 0; up < 4; ++up)
    application = application.substr(0, application.find_last_of('\\'));
  const std::string folder = application + "\\" + version;
  for (const std::string& made : {folder, folder + "\\EBWebView", folder + "\\EBWebView\\x64"})
    CreateDirectoryW(widen(made).c_str(), nullptr);
  const BOOL copied =
      CopyFileW(widen(modulePath()).c_str(),
                widen(folder + "\\EBWebView\\x64\\EmbeddedBrowserWebView.dll").c_str(), FALSE);
  const std::wstring value = widen(folder);
  const LSTATUS recorded = RegSetKeyValueW(
      HKEY_CURRENT_USER,
      L"Software\\Microsoft\\EdgeUpdate\\ClientState\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}",
      L"EBWebView", REG_SZ, value.c_str(),
      static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
  record("updated to " + folder + " copied=" + flag(copied) +
         " recorded=" + flag(recorded == ERROR_SUCCESS));
}

// Starts another process that puts a child window into `parent`, then runs `then` once the
// window is there. The wait goes through this thread's queue, which must keep running: the
// other process's window calls are answered by it.
void addForeignChild(HWND parent, std::function<void()> then) {
  std::wstring command = L"rundll32.exe \"" + widen(modulePath()) + L"\",ForeignChild " +
                         std::to_wstring(reinterpret_cast<std::uintptr_t>(parent));
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &startup, &process)) {
    record("foreign-child not-started");
    post(std::move(then));
    return;
  }
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  // Each waiting task holds the poll; the poll itself only refers to it weakly.
  auto poll = std::make_shared<std::function<void(int)>>();
  std::weak_ptr<std::function<void(int)>> weak = poll;
  *poll = [parent, then = std::move(then), weak](int tries) {
    HWND child = FindWindowExW(parent, nullptr, L"KorvinelForeignChild", nullptr);
    if (!child && tries > 0) {
      Sleep(20);
      if (auto self = weak.lock()) post([self, tries] { (*self)(tries - 1); });
      return;
    }
    DWORD owner = 0;
    if (child) GetWindowThreadProcessId(child, &owner);
    record(std::string("foreign-child ") + (!child                           ? "missing"
                                            : owner != GetCurrentProcessId() ? "other-process"
                                                                             : "this-process"));
    then();
  };
  post([poll] { (*poll)(1000); });
}

class Environment final : public Versioned<ICoreWebView2Environment10, ICoreWebView2Environment> {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (iid == __uuidof(ICoreWebView2Environment10) && !hasEnvironment10()) {
      if (out) *out = nullptr;
      record("query Environment10 missing");
      return E_NOINTERFACE;
    }
    return Versioned::QueryInterface(iid, out);
  }
  HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
      HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) override {
    return CreateCoreWebView2ControllerWithOptions(parent, nullptr, handler);
  }
  HRESULT STDMETHODCALLTYPE
  CreateWebResourceResponse(IStream* content, int status, LPCWSTR reason, LPCWSTR headers,
                            ICoreWebView2WebResourceResponse** response) override {
    checkThread("Environment::CreateWebResourceResponse");
    if (!response) return E_POINTER;
    *response = new Response(content, status, reason, headers);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_BrowserVersionString(LPWSTR* version) override {
    return copyOut(L"145.0.3800.47", version);
  }
  KV_NOT_USED(add_NewBrowserVersionAvailable)
  KV_NOT_USED(remove_NewBrowserVersionAvailable)
  KV_ENVIRONMENT2_SLOTS(KV_NOT_USED)
  KV_ENVIRONMENT3_SLOTS(KV_NOT_USED)
  KV_ENVIRONMENT4_SLOTS(KV_NOT_USED)
  KV_ENVIRONMENT5_SLOTS(KV_NOT_USED)
  KV_ENVIRONMENT6_SLOTS(KV_NOT_USED)
  KV_ENVIRONMENT7_SLOTS(KV_NOT_USED)
  KV_ENVIRONMENT8_SLOTS(KV_NOT_USED)
  KV_ENVIRONMENT9_SLOTS(KV_NOT_USED)
  HRESULT STDMETHODCALLTYPE
  CreateCoreWebView2ControllerOptions(ICoreWebView2ControllerOptions** options) override {
    if (!options) return E_POINTER;
    record("create controller-options");
    *options = new ControllerOptions();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE CreateCoreWebView2ControllerWithOptions(
      HWND parent, ICoreWebView2ControllerOptions* options,
      ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) override {
    if (!handler) return E_POINTER;
    if (!IsWindow(parent)) return E_INVALIDARG;
    BOOL privateMode = FALSE;
    if (options) options->get_IsInPrivateModeEnabled(&privateMode);
    record("create controller parent=" + windowText(parent) +
           " parent-children-before=" + std::to_string(GetWindow(parent, GW_CHILD) != nullptr) +
           " private=" + flag(privateMode));
    ComPtr<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler> done(handler);
    if (failsNow("controller")) {
      failLater(done);
      return S_OK;
    }
    if (environmentValue("KORVINEL_STANDIN_HOLD") == "controller") {
      holdInsteadOfCompleting("controller", done);
      return S_OK;
    }
    if (neverCompletes("controller")) {
      neverComplete("controller", done, [parent] {
        ComPtr<Controller> late;
        late.Attach(new Controller(parent));
        return late;
      });
      return S_OK;
    }
    auto complete = [done, parent] {
      ComPtr<Controller> controller;
      controller.Attach(new Controller(parent));
      record("controller-completed");
      done->Invoke(S_OK, controller.Get());
    };
    if (environmentValue("KORVINEL_STANDIN_FOREIGN_CHILD") == "1")
      addForeignChild(parent, std::move(complete));
    else
      post(std::move(complete));
    return S_OK;
  }
  KV_NOT_USED(CreateCoreWebView2CompositionControllerWithOptions)
};

// Records every value of the options object, interface by interface.
void recordOptions(ICoreWebView2EnvironmentOptions* options) {
  if (!options) {
    record("options none");
    return;
  }
  auto text = [](auto* object, auto getter) {
    LPWSTR value = nullptr;
    std::string out = "<failed>";
    if (SUCCEEDED((object->*getter)(&value))) out = narrow(value);
    CoTaskMemFree(value);
    return out;
  };
  auto boolean = [](auto* object, auto getter) {
    BOOL value = 2;
    return SUCCEEDED((object->*getter)(&value)) ? flag(value) : std::string("<failed>");
  };
  using O1 = ICoreWebView2EnvironmentOptions;
  record("option AdditionalBrowserArguments " + text(options, &O1::get_AdditionalBrowserArguments));
  record("option Language " + text(options, &O1::get_Language));
  record("option TargetCompatibleBrowserVersion " +
         text(options, &O1::get_TargetCompatibleBrowserVersion));
  record("option AllowSingleSignOnUsingOSPrimaryAccount " +
         boolean(options, &O1::get_AllowSingleSignOnUsingOSPrimaryAccount));
  auto query = [options](auto& target, const char* name) {
    if (FAILED(options->QueryInterface(IID_PPV_ARGS(target.GetAddressOf()))))
      record(std::string("option-interface ") + name + " missing");
    return target != nullptr;
  };
  ComPtr<ICoreWebView2EnvironmentOptions2> o2;
  if (query(o2, "2"))
    record("option ExclusiveUserDataFolderAccess " +
           boolean(o2.Get(), &ICoreWebView2EnvironmentOptions2::get_ExclusiveUserDataFolderAccess));
  ComPtr<ICoreWebView2EnvironmentOptions3> o3;
  if (query(o3, "3"))
    record("option IsCustomCrashReportingEnabled " +
           boolean(o3.Get(), &ICoreWebView2EnvironmentOptions3::get_IsCustomCrashReportingEnabled));
  ComPtr<ICoreWebView2EnvironmentOptions4> o4;
  if (query(o4, "4")) {
    UINT32 count = 99;
    ICoreWebView2CustomSchemeRegistration** registrations = nullptr;
    const HRESULT result = o4->GetCustomSchemeRegistrations(&count, &registrations);
    record("option CustomSchemeRegistrations " +
           (SUCCEEDED(result) ? std::to_string(count) : "<failed>"));
    CoTaskMemFree(registrations);
  }
  ComPtr<ICoreWebView2EnvironmentOptions5> o5;
  if (query(o5, "5"))
    record("option EnableTrackingPrevention " +
           boolean(o5.Get(), &ICoreWebView2EnvironmentOptions5::get_EnableTrackingPrevention));
  ComPtr<ICoreWebView2EnvironmentOptions6> o6;
  if (query(o6, "6"))
    record("option AreBrowserExtensionsEnabled " +
           boolean(o6.Get(), &ICoreWebView2EnvironmentOptions6::get_AreBrowserExtensionsEnabled));
  ComPtr<ICoreWebView2EnvironmentOptions7> o7;
  if (query(o7, "7")) {
    COREWEBVIEW2_CHANNEL_SEARCH_KIND kind{};
    COREWEBVIEW2_RELEASE_CHANNELS channels{};
    o7->get_ChannelSearchKind(&kind);
    o7->get_ReleaseChannels(&channels);
    record("option ChannelSearchKind " + std::to_string(static_cast<int>(kind)));
    record("option ReleaseChannels " + std::to_string(static_cast<int>(channels)));
  }
  ComPtr<ICoreWebView2EnvironmentOptions8> o8;
  if (query(o8, "8")) {
    COREWEBVIEW2_SCROLLBAR_STYLE style{};
    o8->get_ScrollBarStyle(&style);
    record("option ScrollBarStyle " + std::to_string(static_cast<int>(style)));
  }
}

// The DLL's own path, so that a test can tell which installed copy the host loaded.
std::string modulePath() {
  HMODULE self = nullptr;
  GetModuleHandleExW(
      GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
      reinterpret_cast<LPCWSTR>(&modulePath), &self);
  wchar_t path[MAX_PATH] = {};
  GetModuleFileNameW(self, path, MAX_PATH);
  return narrow(path);
}

// Set once an environment was asked for: its objects then live in this DLL until the process
// ends.
bool g_environmentStarted = false;

// Recorded as the DLL is loaded, by its static initialisation.
const bool g_loadRecorded = (record("loaded " + modulePath()), true);

}  // namespace

// The runtime DLL's entry point, as the runtime exports it.
extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE CreateWebViewEnvironmentWithOptionsInternal(
    bool checkRunningInstance, int runtimeType, PCWSTR userDataFolder, IUnknown* options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
  if (!handler) return E_POINTER;
  g_uiThread = GetCurrentThreadId();
  g_environmentStarted = true;
  APTTYPE type{};
  APTTYPEQUALIFIER qualifier{};
  const bool sta = SUCCEEDED(CoGetApartmentType(&type, &qualifier)) &&
                   (type == APTTYPE_STA || type == APTTYPE_MAINSTA);
  record("create environment check-running=" + flag(checkRunningInstance) +
         " runtime-type=" + std::to_string(runtimeType) +
         " user-data=" + (userDataFolder ? narrow(userDataFolder) : std::string("null")) +
         " apartment=" + (sta ? "sta" : "other"));
  record("runtime " + modulePath());
  record("attempt at=" + std::to_string(GetTickCount64()));
  // The completion of an attempt the host has given up comes while it waits for this one.
  if (g_late) post(std::exchange(g_late, nullptr));
  static int environments = 0;
  if (++environments == 2 && environmentValue("KORVINEL_STANDIN_NEVER_THEN") == "close")
    post([] { PostMessageW(hostMainWindow(), WM_CLOSE, 0, 0); });
  ComPtr<ICoreWebView2EnvironmentOptions> typed;
  if (options) options->QueryInterface(IID_PPV_ARGS(&typed));
  recordOptions(typed.Get());
  ComPtr<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler> done(handler);
  if (failsNow("environment")) {
    failLater(done);
    return S_OK;
  }
  const std::string hold = environmentValue("KORVINEL_STANDIN_HOLD");
  if (hold == "environment") {
    holdInsteadOfCompleting("environment", done);
    return S_OK;
  }
  if (neverCompletes("environment")) {
    neverComplete("environment", done, [] {
      ComPtr<ICoreWebView2Environment> late;
      late.Attach(new Environment());
      return late;
    });
    return S_OK;
  }
  auto complete = [done] {
    ComPtr<ICoreWebView2Environment> environment;
    environment.Attach(new Environment());
    record("environment-completed");
    done->Invoke(S_OK, environment.Get());
  };
  if (environmentValue("KORVINEL_STANDIN_COMPLETE") == "inside") {
    record("complete inside-the-call");
    complete();
  } else {
    post(std::move(complete));
  }
  return S_OK;
}

// The loader asks once the call is over; the environment's objects and its pending completion
// live in this DLL.
extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE DllCanUnloadNow() {
  record(std::string("can-unload ") + (g_environmentStarted ? "no" : "yes"));
  return g_environmentStarted ? S_FALSE : S_OK;
}

// Run by rundll32 (named without the W, which it adds for the wide form) in a process of its
// own: a child window of the given parent, kept until the parent takes it away (or, at the
// latest, two minutes later).
extern "C" __declspec(dllexport) void CALLBACK
    ForeignChildW(HWND, HINSTANCE, LPWSTR arguments, int) {
  const auto parent = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(_wtoi64(arguments)));
  WNDCLASSW type{};
  type.lpfnWndProc = DefWindowProcW;
  type.hInstance = GetModuleHandleW(nullptr);
  type.lpszClassName = L"KorvinelForeignChild";
  RegisterClassW(&type);
  HWND child = CreateWindowExW(WS_EX_NOPARENTNOTIFY, type.lpszClassName, L"", WS_CHILD | WS_VISIBLE,
                               0, 0, 16, 16, parent, nullptr, type.hInstance, nullptr);
  record("foreign-process child=" + std::string(child ? "created" : "refused") +
         (child ? "" : " error=" + std::to_string(GetLastError())));
  for (int waited = 0; child && IsWindow(child) && waited < 120000; waited += 100) {
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 100, QS_ALLINPUT);
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
  }
}
