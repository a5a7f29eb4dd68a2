#include "page_scheme_gtk.h"

#include <gio/gio.h>
#include <libsoup/soup.h>

#include <string>
#include <utility>

#include "../../web_view.h"
#include "gobject_ptr.h"

namespace korvinel::gtk {

namespace {

struct Job {
  std::shared_ptr<const PageStore> store;
  std::string uri;
};

// Runs on a worker thread of GIO's pool: the store is stateless and the table immutable, so
// several requests may be answered at once.
void answerOnWorker(GTask* task, gpointer, gpointer data, GCancellable*) {
  const auto* job = static_cast<const Job*>(data);
  auto* response = new Response(job->store->respond(job->uri));
  g_task_return_pointer(task, response, [](gpointer p) { delete static_cast<Response*>(p); });
}

std::string contentTypeOf(const Response& response) {
  for (const HeaderLine& line : response.headers)
    if (g_ascii_strcasecmp(line.name.c_str(), "Content-Type") == 0) return line.value;
  return {};
}

// Back on the main thread, where WebKit requires the request to be finished.
void finishOnMainThread(GObject* source, GAsyncResult* result, gpointer) {
  auto* request = WEBKIT_URI_SCHEME_REQUEST(source);
  auto* response = static_cast<Response*>(g_task_propagate_pointer(G_TASK(result), nullptr));
  if (!response) {
    g_autoptr(GError) error =
        g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, "the page store gave no answer");
    webkit_uri_scheme_request_finish_error(request, error);
    return;
  }
  const auto size = static_cast<gint64>(response->body.size());
  g_autoptr(GBytes) body = g_bytes_new_with_free_func(
      response->body.data(), response->body.size(),
      [](gpointer p) { delete static_cast<Response*>(p); }, response);
  auto stream = GObjectPtr<GInputStream>::adopt(g_memory_input_stream_new_from_bytes(body));
  auto answer = GObjectPtr<WebKitURISchemeResponse>::adopt(
      webkit_uri_scheme_response_new(stream.get(), size));
  webkit_uri_scheme_response_set_status(answer.get(), static_cast<guint>(response->status),
                                        nullptr);
  const std::string contentType = contentTypeOf(*response);
  if (!contentType.empty())
    webkit_uri_scheme_response_set_content_type(answer.get(), contentType.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const HeaderLine& line : response->headers)
    soup_message_headers_append(headers, line.name.c_str(), line.value.c_str());
  webkit_uri_scheme_response_set_http_headers(answer.get(), headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, answer.get());
}

void onPageRequest(WebKitURISchemeRequest* request, gpointer data) {
  const auto* store = static_cast<const std::shared_ptr<const PageStore>*>(data);
  auto task = GObjectPtr<GTask>::adopt(g_task_new(request, nullptr, finishOnMainThread, nullptr));
  g_task_set_task_data(task.get(), new Job{*store, webkit_uri_scheme_request_get_uri(request)},
                       [](gpointer p) { delete static_cast<Job*>(p); });
  g_task_run_in_thread(task.get(), answerOnWorker);
}

}  // namespace

void registerPageScheme(WebKitWebContext* context, std::shared_ptr<const PageStore> store) {
  const std::string scheme(kPageScheme);
  webkit_web_context_register_uri_scheme(
      context, scheme.c_str(), onPageRequest,
      new std::shared_ptr<const PageStore>(std::move(store)),
      [](gpointer p) { delete static_cast<std::shared_ptr<const PageStore>*>(p); });
  // A secure origin keeps the page's local storage and secure-context features; CORS lets the
  // store's Access-Control-Allow-Origin header decide who may read its answers.
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

}  // namespace korvinel::gtk
