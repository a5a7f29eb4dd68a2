#include "page_scheme_gtk.h"

#include <gio/gio.h>

#include <exception>
#include <memory>
#include <source_location>
#include <string>
#include <utility>

#include "../../origin.h"
#include "gobject_ptr.h"
#include "scheme_gtk.h"

namespace korvinel::gtk {

namespace {

struct Answerer {
  std::shared_ptr<const PageStore> store;
  FatalReport fatal;
};

struct Job {
  Answerer answerer;
  std::string uri;
};

// Runs on a worker thread of GIO's pool: the store is stateless and the table immutable, so
// several requests may be answered at once. An exception must not leave the thread, where it
// would end the process without a word.
void answerOnWorker(GTask* task, gpointer, gpointer data, GCancellable*) {
  const auto* job = static_cast<const Job*>(data);
  constexpr const char* kThread = "page-store-worker";
  try {
    auto* response = new Response(job->answerer.store->respond(job->uri));
    g_task_return_pointer(task, response, [](gpointer p) { delete static_cast<Response*>(p); });
  } catch (const std::exception& error) {
    job->answerer.fatal(kThread, error.what(), std::source_location::current());
  } catch (...) {
    job->answerer.fatal(kThread, "unknown exception on the worker thread",
                        std::source_location::current());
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
  const auto* answerer = static_cast<const Answerer*>(data);
  auto task = GObjectPtr<GTask>::adopt(g_task_new(request, nullptr, finishOnMainThread, nullptr));
  g_task_set_task_data(task.get(), new Job{*answerer, webkit_uri_scheme_request_get_uri(request)},
                       [](gpointer p) { delete static_cast<Job*>(p); });
  g_task_run_in_thread(task.get(), answerOnWorker);
}

}  // namespace

void registerPageScheme(WebKitWebContext* context, std::shared_ptr<const PageStore> store,
                        FatalReport fatal) {
  registerPrivateScheme(context, kPageScheme, onPageRequest, new Answerer{std::move(store), fatal},
                        [](gpointer p) { delete static_cast<Answerer*>(p); });
}

}  // namespace korvinel::gtk
