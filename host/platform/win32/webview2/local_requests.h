#pragma once
// The local origin's and the bridge endpoint's requests: read from the runtime on the
// user-interface thread, answered on the system's thread pool, and handed back on that thread
// through each request's deferral.

#include <windows.h>
#include <wrl/client.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "../../../bridge/endpoint.h"
#include "../../../page_store.h"
#include "../../../response.h"
#include "../../../result.h"
#include "../../../webview2_rules.h"
#include "webview2_api.h"
#include "worker_queue.h"

namespace korvinel::webview2 {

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

// The request when it is one of ours (urls.intercepts), else nothing, also when its address
// cannot be read. webView gives the calling page's address; container is the web view's window.
Result<std::optional<LocalRequest>> readLocalRequest(ICoreWebView2WebResourceRequest* request,
                                                     const LocalUrls& urls, ICoreWebView2* webView,
                                                     HWND container);

// Hands the response to the runtime as the request's answer.
Result<void> respondWith(ICoreWebView2Environment* environment,
                         ICoreWebView2WebResourceRequestedEventArgs* args,
                         const Response& response);

// Called back on the user-interface thread with the answer, unless that thread is gone.
using Deliver = std::function<void(ICoreWebView2WebResourceRequestedEventArgs*, const Response&)>;

// One request on its way: answered on a pool thread, delivered on the user-interface thread.
// It holds the request's arguments and deferral, which belong to that thread: they are
// released there, or, should that thread be gone, never.
std::unique_ptr<WorkerQueue::Job> makeRequestJob(
    Deliver deliver, std::shared_ptr<const LocalAnswers> answers, LocalRequest request,
    Microsoft::WRL::ComPtr<ICoreWebView2WebResourceRequestedEventArgs> args,
    Microsoft::WRL::ComPtr<ICoreWebView2Deferral> deferral);

}  // namespace korvinel::webview2
