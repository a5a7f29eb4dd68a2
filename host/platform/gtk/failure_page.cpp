// GTK 4 backend of the connection failure page (the core's connection_failure.h).
// Implements: sorting the engine's load failures into the page's kinds (from error domains,
// codes and certificate flags, never from message text), finding the proxy in use for a failed
// address, showing the page instead of the engine's own output, in the failed entry's place
// when the navigation was to replace it, and the stall limit on navigations.
// Not here: the page (src/connection-failed.html), its texts and the choice among them (the
// core), and the refusal of plain HTTP (secure_navigation.cpp).

#include "failure_page.h"

#include <gio/gio.h>

#include <memory>
#include <optional>
#include <utility>

#include "../../connection_failure.h"
#include "../../secure_navigation.h"
#include "gobject_ptr.h"
#include "secure_navigation.h"

namespace korvinel::gtk {

namespace {

std::chrono::milliseconds g_stallLimit = kNavigationStallLimit;

constexpr const char* kWatchKey = "korvinel-connection-failure";

struct FailureWatch {
  FailureWatch(WebKitWebView* view, std::string localOrigin, std::chrono::milliseconds limit)
      : webView(view), origin(std::move(localOrigin)), stallLimit(limit) {}

  WebKitWebView* webView;  // owns the watch, which removes its timer when it goes
  std::string origin;
  std::chrono::milliseconds stallLimit;
  guint stallTimer = 0;
  bool stopped = false;  // the stall limit stopped the navigation under way
  // The address of a reload asked for and not yet started, and whether the navigation under way
  // is one: its failure then takes the place of the entry it was to load again.
  std::string reloadAsked;
  bool replacing = false;
  unsigned navigation = 0;  // counts navigations, so that a late answer knows it is stale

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
  if (isInsecureNavigationRefusal(error)) return ConnectionFailure::NotSecure;
  // A server that requires a client certificate ends the handshake with this code (GLib names
  // it for the TLS alert "certificate required"): the program sends none, so it is the end.
  if (g_error_matches(error, G_TLS_ERROR, G_TLS_ERROR_CERTIFICATE_REQUIRED)) {
    return tlsFailure({.clientCertificateAsked = true});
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

// The certificate's own faults, as the engine's TLS library found them.
TlsFaults faultsOf(GTlsCertificateFlags flags) {
  return {.otherName = (flags & G_TLS_CERTIFICATE_BAD_IDENTITY) != 0,
          .outOfDate = (flags & (G_TLS_CERTIFICATE_EXPIRED | G_TLS_CERTIFICATE_NOT_ACTIVATED)) != 0,
          .revoked = (flags & G_TLS_CERTIFICATE_REVOKED) != 0};
}

// The address of the history's current entry, the page on the screen; empty without one.
std::string currentEntryUri(WebKitWebView* webView) {
  WebKitBackForwardListItem* current =
      webkit_back_forward_list_get_current_item(webkit_web_view_get_back_forward_list(webView));
  const char* uri = current ? webkit_back_forward_list_item_get_uri(current) : nullptr;
  return uri ? uri : std::string();
}

bool showsFailurePage(WebKitWebView* webView, const std::string& origin) {
  const std::string uri = currentEntryUri(webView);
  return !uri.empty() && isConnectionFailedPage(uri, origin);
}

// False when the page has nothing to say about the address, which leaves it to the engine.
bool showFailure(WebKitWebView* webView, const FailureWatch& watch, const std::string& failedUri,
                 const FailureReport& report) {
  const std::optional<std::string> page =
      connectionFailedPageAddress(watch.origin, failedUri, report);
  if (!page) return false;
  if (!watch.replacing && !showsFailurePage(webView, watch.origin)) {
    webkit_web_view_load_uri(webView, page->c_str());
    return true;
  }
  // A reload that failed, or "Try again" that failed once more: the page takes the place of the
  // entry that was to be loaded again instead of stacking on it, so going back leads where it
  // led before. The engine loads an address only as a new entry, so the current document's own
  // location does it, from a world of the program's own. The address is percent-encoded
  // throughout and holds no quote or backslash, so it stands in the string as it is.
  const std::string script = "location.replace(\"" + *page + "\")";
  webkit_web_view_evaluate_javascript(webView, script.c_str(), -1, "korvinel-connection-failure",
                                      nullptr, nullptr, nullptr, nullptr);
  return true;
}

// A failure to connect is the proxy's when the address went through one: the proxy in use is
// asked of the resolver the engine's network session uses too (the system's default: the
// program sets no proxy of its own), then the page is shown.
struct ProxyQuestion {
  GObjectPtr<WebKitWebView> webView;
  unsigned navigation;
  std::string failedUri;
  ConnectionFailure kind;
  std::string engineMessage;
};

void onProxyAnswer(GObject* source, GAsyncResult* result, gpointer data) {
  const std::unique_ptr<ProxyQuestion> question(static_cast<ProxyQuestion*>(data));
  g_auto(GStrv) proxies = g_proxy_resolver_lookup_finish(G_PROXY_RESOLVER(source), result, nullptr);
  auto* watch =
      static_cast<FailureWatch*>(g_object_get_data(G_OBJECT(question->webView.get()), kWatchKey));
  // Another navigation has begun meanwhile: the page would hide it.
  if (!watch || watch->navigation != question->navigation) return;
  const char* proxy = proxies && proxies[0] ? proxies[0] : "";
  showFailure(question->webView.get(), *watch, question->failedUri,
              failureThroughProxy(question->kind, proxy, question->engineMessage));
}

// True when the page is shown, now or once the proxy in use is known.
bool showConnectFailure(WebKitWebView* webView, const FailureWatch& watch, const char* failedUri,
                        ConnectionFailure kind, const char* engineMessage) {
  const std::string uri = failedUri ? failedUri : "";
  const std::string message = engineMessage ? engineMessage : "";
  if (!couldBeProxysFailure(kind) ||
      !connectionFailedPageAddress(watch.origin, uri, {kind, message, {}})) {
    return showFailure(webView, watch, uri, {kind, message, {}});
  }
  g_proxy_resolver_lookup_async(g_proxy_resolver_get_default(), uri.c_str(), nullptr, onProxyAnswer,
                                new ProxyQuestion{GObjectPtr<WebKitWebView>::retain(webView),
                                                  watch.navigation, uri, kind, message});
  return true;
}

// The https: address that sent the navigation on to plain HTTP: the address the refused
// redirect came from, which the engine reports as the failed one, or else the page the
// navigation left. Empty when neither is https: (the local origin's own page).
std::string senderOf(WebKitWebView* webView, const char* failedUri) {
  if (failedUri && isHttpsAddress(failedUri)) return failedUri;
  std::string uri = currentEntryUri(webView);
  return isHttpsAddress(uri) ? uri : std::string();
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

// A reload, of the user's (F5) or the page's, is to load the current entry again in its place.
gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                        WebKitPolicyDecisionType type, gpointer data) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
  auto* watch = static_cast<FailureWatch*>(data);
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const WebKitNavigationType navigationType = webkit_navigation_action_get_navigation_type(action);
  if (navigationType == WEBKIT_NAVIGATION_TYPE_RELOAD ||
      navigationType == WEBKIT_NAVIGATION_TYPE_FORM_RESUBMITTED) {
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    watch->reloadAsked = uri ? uri : "";
  }
  return FALSE;  // the navigation policy decides
}

void onLoadChanged(WebKitWebView* webView, WebKitLoadEvent event, gpointer data) {
  auto* watch = static_cast<FailureWatch*>(data);
  if (event == WEBKIT_LOAD_STARTED) {
    watch->stopTimer();
    watch->stopped = false;
    ++watch->navigation;
    // Only the top level's loads are reported here, so a sub-frame's reload never counts.
    const char* uri = webkit_web_view_get_uri(webView);
    watch->replacing = !watch->reloadAsked.empty() && uri && watch->reloadAsked == uri;
    watch->reloadAsked.clear();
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
  // Stopped at the stall limit: the server (or a proxy past which it lies) took the request and
  // never answered, which is the server's to answer for.
  if (std::exchange(watch->stopped, false)) {
    return showFailure(webView, *watch, failedUri ? failedUri : "",
                       {ConnectionFailure::TimedOut, {}, {}});
  }
  const std::optional<ConnectionFailure> kind = kindOf(error);
  if (!kind) return FALSE;
  if (*kind == ConnectionFailure::NotSecure) {
    // Refused in any case; with no https: address to name, the page that sent it stays.
    const std::string sender = senderOf(webView, failedUri);
    if (!sender.empty())
      showFailure(webView, *watch, sender, {ConnectionFailure::NotSecure, {}, {}});
    return TRUE;
  }
  return showConnectFailure(webView, *watch, failedUri, *kind, error->message);
}

// Handled here, the engine neither shows its line of text nor emits load-failed. Nothing changes
// what this device trusts: no exception is stored and the page offers no way past the error.
gboolean onTlsFailed(WebKitWebView* webView, char* failedUri, GTlsCertificate*,
                     GTlsCertificateFlags flags, gpointer data) {
  auto* watch = static_cast<FailureWatch*>(data);
  watch->stopTimer();
  return showFailure(webView, *watch, failedUri ? failedUri : "",
                     {tlsFailure(faultsOf(flags)), {}, {}});
}

}  // namespace

void showConnectionFailures(WebKitWebView* webView, std::string localOrigin) {
  auto* watch = new FailureWatch(webView, std::move(localOrigin), g_stallLimit);
  g_object_set_data_full(G_OBJECT(webView), kWatchKey, watch,
                         [](gpointer data) { delete static_cast<FailureWatch*>(data); });
  g_signal_connect(webView, "decide-policy", G_CALLBACK(onDecidePolicy), watch);
  g_signal_connect(webView, "load-changed", G_CALLBACK(onLoadChanged), watch);
  g_signal_connect(webView, "load-failed", G_CALLBACK(onLoadFailed), watch);
  g_signal_connect(webView, "load-failed-with-tls-errors", G_CALLBACK(onTlsFailed), watch);
}

void setNavigationStallLimitForTesting(std::chrono::milliseconds limit) { g_stallLimit = limit; }

}  // namespace korvinel::gtk
