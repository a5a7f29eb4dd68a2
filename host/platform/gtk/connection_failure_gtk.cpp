// GTK 4 backend of the connection failure page (connection_failure.h).
// Implements: sorting the engine's load failures into the page's kinds, showing the page
// instead of the engine's own output, and the stall limit on navigations.
// Not here: the page (src/connection-failed.html) and its texts (the core).

#include "connection_failure_gtk.h"

#include <gio/gio.h>

#include <optional>
#include <utility>

#include "../../connection_failure.h"

namespace korvinel::gtk {

namespace {

std::chrono::milliseconds g_stallLimit = kNavigationStallLimit;

struct FailureWatch {
  std::string origin;
  std::chrono::milliseconds stallLimit;
  guint stallTimer = 0;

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

gboolean onStalled(gpointer data) {
  auto* webView = WEBKIT_WEB_VIEW(data);
  auto* watch = static_cast<FailureWatch*>(g_object_get_data(G_OBJECT(webView), "korvinel-failure"));
  watch->stallTimer = 0;
  const char* shown = webkit_web_view_get_uri(webView);
  const std::string uri = shown ? shown : "";
  // The stopped load ends as cancelled, which shows nothing by itself.
  webkit_web_view_stop_loading(webView);
  showFailure(webView, *watch, uri.c_str(), ConnectionFailure::TimedOut, nullptr);
  return G_SOURCE_REMOVE;
}

void onLoadChanged(WebKitWebView* webView, WebKitLoadEvent event, gpointer data) {
  auto* watch = static_cast<FailureWatch*>(data);
  if (event == WEBKIT_LOAD_STARTED) {
    watch->stopTimer();
    // The program's own pages answer from memory; only a server can stall.
    const char* uri = webkit_web_view_get_uri(webView);
    if (uri && !g_str_has_prefix(uri, (watch->origin + "/").c_str())) {
      watch->stallTimer = g_timeout_add(static_cast<guint>(watch->stallLimit.count()), onStalled,
                                        webView);
    }
  } else if (event == WEBKIT_LOAD_COMMITTED || event == WEBKIT_LOAD_FINISHED) {
    watch->stopTimer();
  }
}

gboolean onLoadFailed(WebKitWebView* webView, WebKitLoadEvent event, char* failedUri,
                      GError* error, gpointer data) {
  auto* watch = static_cast<FailureWatch*>(data);
  watch->stopTimer();
  // A page that failed after it committed is already on the screen, in part at least.
  if (event == WEBKIT_LOAD_COMMITTED) return FALSE;
  const std::optional<ConnectionFailure> kind = kindOf(error);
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
  auto* watch = new FailureWatch{std::move(localOrigin), g_stallLimit};
  g_object_set_data_full(G_OBJECT(webView), "korvinel-failure", watch,
                         [](gpointer data) { delete static_cast<FailureWatch*>(data); });
  g_signal_connect(webView, "load-changed", G_CALLBACK(onLoadChanged), watch);
  g_signal_connect(webView, "load-failed", G_CALLBACK(onLoadFailed), watch);
  g_signal_connect(webView, "load-failed-with-tls-errors", G_CALLBACK(onTlsFailed), watch);
}

void setNavigationStallLimitForTesting(std::chrono::milliseconds limit) { g_stallLimit = limit; }

}  // namespace korvinel::gtk
