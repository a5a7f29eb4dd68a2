// GTK 4 backend of the connection failure page (the core's connection_failure.h).
// Implements: sorting the engine's load failures into the page's kinds, showing the page
// instead of the engine's own output, and the stall limit on navigations.
// Not here: the page (src/connection-failed.html) and its texts (the core).

#include "failure_page.h"

#include <gio/gio.h>

#include <optional>
#include <utility>

#include "../../connection_failure.h"

namespace korvinel::gtk {

namespace {

std::chrono::milliseconds g_stallLimit = kNavigationStallLimit;

constexpr const char* kWatchKey = "korvinel-connection-failure";

struct FailureWatch {
  WebKitWebView* webView;  // owns the watch, which removes its timer when it goes
  std::string origin;
  std::chrono::milliseconds stallLimit;
  guint stallTimer = 0;
  bool stopped = false;  // the stall limit stopped the navigation under way

  ~FailureWatch() { stopTimer(); }
  void stopTimer() {
    if (stallTimer != 0) g_source_remove(std::exchange(stallTimer, 0));
  }
};

// Nothing for a failure that is not one: a load the user or a newer navigation cancelled, a
// response that became a download, or a media file the engine loads again by itself.
std::optional<ConnectionFailure> kindOf(const GError* error) {
  if (g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
      g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED) ||
      g_error_matches(error, WEBKIT_POLICY_ERROR,
                      WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE) ||
      g_error_matches(error, WEBKIT_MEDIA_ERROR, WEBKIT_MEDIA_ERROR_WILL_HANDLE_LOAD)) {
    return std::nullopt;
  }
  if (error->domain == G_TLS_ERROR) return ConnectionFailure::Untrusted;
  if (error->domain == G_RESOLVER_ERROR) return ConnectionFailure::NameNotFound;
  if (error->domain == G_IO_ERROR) {
    switch (error->code) {
      case G_IO_ERROR_CONNECTION_REFUSED:
      case G_IO_ERROR_HOST_UNREACHABLE:
      case G_IO_ERROR_NETWORK_UNREACHABLE:
        return ConnectionFailure::NothingAnswered;
      case G_IO_ERROR_HOST_NOT_FOUND:
        return ConnectionFailure::NameNotFound;
      case G_IO_ERROR_TIMED_OUT:
        return ConnectionFailure::TimedOut;
      default:
        break;
    }
  }
  return ConnectionFailure::Other;
}

bool showsFailurePage(WebKitWebView* webView, const std::string& origin) {
  WebKitBackForwardListItem* current =
      webkit_back_forward_list_get_current_item(webkit_web_view_get_back_forward_list(webView));
  const char* uri = current ? webkit_back_forward_list_item_get_uri(current) : nullptr;
  return uri && isConnectionFailedPage(uri, origin);
}

// False when the page has nothing to say about the address, which leaves it to the engine.
bool showFailure(WebKitWebView* webView, const FailureWatch& watch, const char* failedUri,
                 ConnectionFailure kind, const char* engineMessage) {
  const std::optional<std::string> page = connectionFailedPageAddress(
      watch.origin, failedUri ? failedUri : "", kind, engineMessage ? engineMessage : "");
  if (!page) return false;
  if (!showsFailurePage(webView, watch.origin)) {
    webkit_web_view_load_uri(webView, page->c_str());
    return true;
  }
  // "Try again" failed once more: the new page takes the old one's place in the history
  // instead of stacking on it. The engine loads an address only as a new entry, so the page's
  // own location does it, from a world of the program's own. The address is percent-encoded
  // throughout and holds no quote or backslash, so it stands in the string as it is.
  const std::string script = "location.replace(\"" + *page + "\")";
  webkit_web_view_evaluate_javascript(webView, script.c_str(), -1, "korvinel-connection-failure",
                                      nullptr, nullptr, nullptr, nullptr);
  return true;
}

// The address of a navigation that a page started is not known before it commits, so the load
// is stopped first and its failure, which names it, shows the page.
gboolean onStalled(gpointer data) {
  auto* watch = static_cast<FailureWatch*>(data);
  watch->stallTimer = 0;
  watch->stopped = true;
  webkit_web_view_stop_loading(watch->webView);
  return G_SOURCE_REMOVE;
}

void onLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  auto* watch = static_cast<FailureWatch*>(data);
  if (event == WEBKIT_LOAD_STARTED) {
    watch->stopTimer();
    watch->stopped = false;
    watch->stallTimer =
        g_timeout_add(static_cast<guint>(watch->stallLimit.count()), onStalled, watch);
  } else if (event == WEBKIT_LOAD_COMMITTED || event == WEBKIT_LOAD_FINISHED) {
    watch->stopTimer();
  }
}

gboolean onLoadFailed(WebKitWebView* webView, WebKitLoadEvent event, char* failedUri, GError* error,
                      gpointer data) {
  auto* watch = static_cast<FailureWatch*>(data);
  watch->stopTimer();
  // A page that failed after it committed is already on the screen, in part at least.
  if (event == WEBKIT_LOAD_COMMITTED) return FALSE;
  const std::optional<ConnectionFailure> kind =
      std::exchange(watch->stopped, false) ? ConnectionFailure::TimedOut : kindOf(error);
  return kind && showFailure(webView, *watch, failedUri, *kind, error->message);
}

// Handled here, the engine neither shows its line of text nor emits load-failed. Nothing changes
// what this device trusts: no exception is stored and the page offers no way past the error.
gboolean onTlsFailed(WebKitWebView* webView, char* failedUri, GTlsCertificate*,
                     GTlsCertificateFlags, gpointer data) {
  auto* watch = static_cast<FailureWatch*>(data);
  watch->stopTimer();
  return showFailure(webView, *watch, failedUri, ConnectionFailure::Untrusted, nullptr);
}

}  // namespace

void showConnectionFailures(WebKitWebView* webView, std::string localOrigin) {
  auto* watch = new FailureWatch{webView, std::move(localOrigin), g_stallLimit};
  g_object_set_data_full(G_OBJECT(webView), kWatchKey, watch,
                         [](gpointer data) { delete static_cast<FailureWatch*>(data); });
  g_signal_connect(webView, "load-changed", G_CALLBACK(onLoadChanged), watch);
  g_signal_connect(webView, "load-failed", G_CALLBACK(onLoadFailed), watch);
  g_signal_connect(webView, "load-failed-with-tls-errors", G_CALLBACK(onTlsFailed), watch);
}

void setNavigationStallLimitForTesting(std::chrono::milliseconds limit) { g_stallLimit = limit; }

}  // namespace korvinel::gtk
