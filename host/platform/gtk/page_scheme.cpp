#include "page_scheme.h"

#include <gio/gio.h>

#include <memory>
#include <new>
#include <string>
#include <utility>

#include "../../origin.h"
#include "gobject_ptr.h"
#include "scheme.h"

namespace korvinel::gtk {

namespace {

struct Job {
  std::shared_ptr<const PageStore> store;
  std::string uri;
};

// Runs on a worker thread of GIO's pool: the store is stateless and the table immutable, so
// several requests may be answered at once. An exception in the store answers this request
// with 500 and leaves the program running (answerOrFailure).
void answerOnWorker(GTask* task, gpointer, gpointer data, GCancellable*) {
  const auto* job = static_cast<const Job*>(data);
  Response response = answerOrFailure("page-store-worker", job->store->origin(),
                                      [job] { return job->store->respond(job->uri); });
  try {
    g_task_return_pointer(task, new Response(std::move(response)),
                          [](gpointer p) { delete static_cast<Response*>(p); });
  } catch (const std::bad_alloc&) {
    g_task_return_pointer(task, nullptr, nullptr);  // finished as a failed load
  }
}

// Back on the main thread, where WebKit requires the request to be finished.
void finishOnMainThread(GObject* source, GAsyncResult* result, gpointer) {
  auto* request = WEBKIT_URI_SCHEME_REQUEST(source);
  const std::unique_ptr<Response> response(
      static_cast<Response*>(g_task_propagate_pointer(G_TASK(result), nullptr)));
  if (!response) {
    g_autoptr(GError) error =
        g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, "the page store gave no answer");
    webkit_uri_scheme_request_finish_error(request, error);
    return;
  }
  finishWithResponse(request, std::move(*response));
}

void onPageRequest(WebKitURISchemeRequest* request, gpointer data) {
  const auto& store = *static_cast<const std::shared_ptr<const PageStore>*>(data);
  auto task = GObjectPtr<GTask>::adopt(g_task_new(request, nullptr, finishOnMainThread, nullptr));
  g_task_set_task_data(task.get(), new Job{store, webkit_uri_scheme_request_get_uri(request)},
                       [](gpointer p) { delete static_cast<Job*>(p); });
  // The answer is handed back ahead of the toolkit's drawing and the engine's own messages:
  // the page, and the engine's process waiting for it, come first.
  g_task_set_priority(task.get(), G_PRIORITY_HIGH);
  g_task_run_in_thread(task.get(), answerOnWorker);
}

}  // namespace

void registerPageScheme(WebKitWebContext* context, std::shared_ptr<const PageStore> store) {
  registerPrivateScheme(
      context, kPageScheme, onPageRequest, new std::shared_ptr<const PageStore>(std::move(store)),
      [](gpointer p) { delete static_cast<std::shared_ptr<const PageStore>*>(p); });
}

}  // namespace korvinel::gtk
