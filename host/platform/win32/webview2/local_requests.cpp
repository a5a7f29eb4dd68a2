/*
 * Turns intercepted web requests into plain data, answers them and gives the answers back to the
 * runtime. readLocalRequest copies what an answer needs out of the runtime's objects, so that the
 * RequestJob made from it can compute the response in run() without touching them. finish() then
 * passes the response to the Deliver callback, and respondWith turns such a response into the
 * runtime's own object. The deferral held by the job keeps the request open in between and is
 * completed when the job is destroyed, so the response has to be set before that.
 */
#include "local_requests.h"

#include <ole2.h>

#include <string_view>
#include <utility>

#include "../../../bridge/bridge.h"
#include "../../../origin.h"
#include "../wide_text.h"
#include "runtime_calls.h"

namespace korvinel::webview2 {

namespace {

using Microsoft::WRL::ComPtr;
using win32::widen;

// A status not listed here gets an empty phrase; the number itself still reaches the runtime
// unchanged, so 204 would go out as 204 with no text.
const char* reasonPhrase(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 302:
      return "Found";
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
    case 501:
      return "Not Implemented";
    default:
      return "";
  }
}

Response answerRequest(const LocalAnswers& answers, const LocalRequest& request) {
  if (request.target == LocalRequest::Target::PageStore)
    return answers.pageStore.respond(request.url);
  // Decided when the call is answered, not when it arrived: a page's close request may have
  // taken the web view away meanwhile.
  const bridge::WebViewState state =
      IsWindow(request.container) ? bridge::WebViewState::Alive : bridge::WebViewState::Gone;
  return answers.endpoint.handle(bridge::EndpointRequest{
      request.method, request.url, request.headers, request.body, state, request.pageUrl});
}

// Who may read a failure's answer: the same readers as the answer it stands for.
std::string_view allowedReader(const LocalAnswers& answers, const LocalRequest& request) {
  return request.target == LocalRequest::Target::PageStore ? answers.pageStore.origin()
                                                           : bridge::kAnswerReaders;
}

// Only a failure to get the method fails the whole read. Headers, body and page address are
// optional: what the runtime cannot give stays empty in the call.
Result<void> readEndpointCall(ICoreWebView2WebResourceRequest* request, ICoreWebView2* webView,
                              LocalRequest& call) {
  CoTaskText method;
  KV_TRY(request->get_Method(method.put()));
  call.method = method.utf8();

  ComPtr<ICoreWebView2HttpRequestHeaders> requestHeaders;
  if (SUCCEEDED(request->get_Headers(&requestHeaders)) && requestHeaders) {
    // Only these two headers are carried over, so an endpoint that needs another one must have it
    // added here. One that is absent is left out rather than passed on as an empty value.
    for (std::string_view name : {bridge::kKeyHeader, std::string_view("Content-Type")}) {
      CoTaskText value;
      if (SUCCEEDED(requestHeaders->GetHeader(widen(name).c_str(), value.put())) && value)
        call.headers.push_back({std::string(name), value.utf8()});
    }
  }

  ComPtr<IStream> content;
  if (SUCCEEDED(request->get_Content(&content)) && content) {
    call.body = bridge::readRequestBody([&content](std::span<std::uint8_t> buffer) -> std::size_t {
      // A failed read counts as 0 bytes, as the end of the stream does. A short last read may
      // return S_FALSE, which SUCCEEDED accepts, so its bytes are kept.
      ULONG read = 0;
      const HRESULT result = content->Read(buffer.data(), static_cast<ULONG>(buffer.size()), &read);
      return SUCCEEDED(result) ? read : 0;
    });
  }

  CoTaskText source;
  if (webView && SUCCEEDED(webView->get_Source(source.put()))) call.pageUrl = source.utf8();
  return {};
}

class RequestJob final : public WorkerQueue::Job {
 public:
  RequestJob(Deliver deliver, std::shared_ptr<const LocalAnswers> answers, LocalRequest request,
             ComPtr<ICoreWebView2WebResourceRequestedEventArgs> args,
             ComPtr<ICoreWebView2Deferral> deferral)
      : m_deliver(std::move(deliver)),
        m_answers(std::move(answers)),
        m_request(std::move(request)),
        m_args(std::move(args)),
        m_deferral(std::move(deferral)) {}

  // Also when the answer is dropped: the runtime waits for every deferral to complete.
  ~RequestJob() override {
    // Runs before the members are released, and after finish() when the job got that far, so the
    // response is already in place when the runtime resumes the request.
    if (m_deferral) m_deferral->Complete();
  }

  void run() noexcept override {
    m_response = answerOrFailure("request-worker", allowedReader(*m_answers, m_request),
                                 [this] { return answerRequest(*m_answers, m_request); });
  }

  void finish() noexcept override { m_deliver(m_args.Get(), m_response); }

  // Detach gives up the pointers without releasing them, since a Release from here would be on the
  // wrong thread. It also leaves m_deferral null, so the destructor skips Complete().
  void abandon() noexcept override {
    (void)m_args.Detach();
    (void)m_deferral.Detach();
  }

 private:
  const Deliver m_deliver;
  const std::shared_ptr<const LocalAnswers> m_answers;
  const LocalRequest m_request;
  ComPtr<ICoreWebView2WebResourceRequestedEventArgs> m_args;
  ComPtr<ICoreWebView2Deferral> m_deferral;
  // Written by run() on one thread and read by finish() on another with no lock, so the two must
  // never overlap and run() must come first.
  Response m_response;
};

}  // namespace

// Has three outcomes: a request to answer, an empty optional for one that is not ours, and a
// failure when an endpoint call's method cannot be read.
Result<std::optional<LocalRequest>> readLocalRequest(ICoreWebView2WebResourceRequest* request,
                                                     const LocalUrls& urls, ICoreWebView2* webView,
                                                     HWND container) {
  // An address that cannot be read is not one of ours; the navigation policy refuses it.
  CoTaskText uri;
  std::optional<std::string> address;
  if (SUCCEEDED(request->get_Uri(uri.put()))) address = uri.exactUtf8();
  // Tested before anything else is read, so the body stream of a request that is not ours is left
  // unconsumed.
  if (!address || !urls.intercepts(*address)) return std::optional<LocalRequest>();
  LocalRequest call;
  call.url = std::move(*address);
  // An intercepted address without the page prefix is taken as an endpoint call, so any new kind
  // of address that intercepts() accepts needs its own branch here.
  if (call.url.starts_with(urls.pagePrefix)) {
    call.target = LocalRequest::Target::PageStore;
  } else {
    call.target = LocalRequest::Target::Endpoint;
    if (auto read = readEndpointCall(request, webView, call); !read) return read.failure();
    call.container = container;
  }
  return std::optional<LocalRequest>(std::move(call));
}

Result<void> respondWith(ICoreWebView2Environment* environment,
                         ICoreWebView2WebResourceRequestedEventArgs* args,
                         const Response& response) {
  if (!environment) return Error{"no environment"};
  std::string headerText;
  for (const HeaderLine& header : response.headers) {
    // The separator goes between lines only: two headers give "A: 1\r\nB: 2", with no line break
    // at the end.
    if (!headerText.empty()) headerText += "\r\n";
    headerText += header.name + ": " + header.value;
  }
  // A stream over memory of its own (ole32), positioned at the start for the runtime to read.
  ComPtr<IStream> stream;
  // TRUE makes the stream free its memory on its last release, so the response body may go away
  // once this function returns.
  KV_TRY(CreateStreamOnHGlobal(nullptr, TRUE, &stream));
  if (!response.body.empty())
    KV_TRY(stream->Write(response.body.data(), static_cast<ULONG>(response.body.size()), nullptr));
  // Writing leaves the position at the end: after a 5-byte body it stands at 5, and a reader
  // starting there would get nothing.
  KV_TRY(stream->Seek(LARGE_INTEGER{}, STREAM_SEEK_SET, nullptr));
  ComPtr<ICoreWebView2WebResourceResponse> answer;
  KV_TRY(environment->CreateWebResourceResponse(stream.Get(), response.status,
                                                widen(reasonPhrase(response.status)).c_str(),
                                                widen(headerText).c_str(), &answer));
  KV_TRY(args->put_Response(answer.Get()));
  return {};
}

std::unique_ptr<WorkerQueue::Job> makeRequestJob(
    Deliver deliver, std::shared_ptr<const LocalAnswers> answers, LocalRequest request,
    ComPtr<ICoreWebView2WebResourceRequestedEventArgs> args,
    ComPtr<ICoreWebView2Deferral> deferral) {
  return std::make_unique<RequestJob>(std::move(deliver), std::move(answers), std::move(request),
                                      std::move(args), std::move(deferral));
}

}  // namespace korvinel::webview2
