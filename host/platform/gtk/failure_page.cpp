// GTK 4 backend of the connection failure page (the core's connection_failure.h).
// Implements: sorting the engine's load failures into the page's kinds (from error domains,
// codes and certificate flags, never from message text), answering the engine's requests for a
// client certificate with none and remembering which servers asked, finding the proxy in use
// for a failed address and whether it could be reached, showing the page instead of the
// engine's own output, in the failed entry's place when the navigation was to replace it, and
// the stall limit on navigations.
// Not here: the page (src/connection-failed.html), its texts and the choice among them (the
// core), and the refusal of plain HTTP (http_refusal.cpp).

#include "failure_page.h"

#include <gio/gio.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "../../connection_failure.h"
#include "gobject_ptr.h"
#include "history_entry.h"
#include "http_refusal.h"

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
  // The servers (as hostWithPort names them) that asked for a client certificate since the top
  // level last committed or failed. The engine asks before the handshake ends, and sometimes
  // before it reports the load started.
  std::vector<std::string> askedForCertificate;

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
  if (error->domain == G_TLS_ERROR) {
    switch (error->code) {
      // GLib's name for the TLS alert "certificate required": the program sends none.
      case G_TLS_ERROR_CERTIFICATE_REQUIRED:
        return tlsFailure({.clientCertificateAsked = true});
      case G_TLS_ERROR_BAD_CERTIFICATE:
        return tlsFailure({});
      // No TLS on the port, no version or cipher agreed, an unexpected message or alert (GLib
      // 2.74 reports a plain-HTTP answer as G_TLS_ERROR_MISC): not the certificate's fault.
      default:
        return tlsFailure({.handshake = true});
    }
  }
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

// Whether the server of a failed address asked for a client certificate during the navigation.
bool askedForCertificate(const FailureWatch& watch, const FailedAddress& failed) {
  return std::find(watch.askedForCertificate.begin(), watch.askedForCertificate.end(),
                   failed.host) != watch.askedForCertificate.end();
}

bool showsFailurePage(WebKitWebView* webView, const std::string& origin) {
  const std::string uri = currentEntryUri(webView);
  return !uri.empty() && isConnectionFailedPage(uri, origin);
}

void showFailure(WebKitWebView* webView, const FailureWatch& watch, const FailedAddress& failed,
                 const FailureReport& report) {
  const std::string page = connectionFailedPageAddress(watch.origin, failed, report);
  if (!watch.replacing && !showsFailurePage(webView, watch.origin)) {
    webkit_web_view_load_uri(webView, page.c_str());
    return;
  }
  // A reload that failed, or "Try again" that failed once more: the page takes the place of the
  // entry that was to be loaded again instead of stacking on it, so going back leads where it
  // led before. The engine loads an address only as a new entry, so the current document's own
  // location does it, from a world of the program's own. The address is percent-encoded
  // throughout and holds no quote or backslash, so it stands in the string as it is.
  const std::string script = "location.replace(\"" + page + "\")";
  webkit_web_view_evaluate_javascript(webView, script.c_str(), -1, "korvinel-connection-failure",
                                      nullptr, nullptr, nullptr, nullptr);
}

// A failure to connect is the proxy's when the address went through one and the proxy itself
// could not be reached: the proxy in use is asked of the resolver the engine's network session
// uses too (the system's default: the program sets no proxy of its own), then whether it takes
// a connection, then the page is shown. A SOCKS proxy that was reached reports the server's
// refusal with the same error as a direct connection's, so only that tells the two apart.
struct ProxyQuestion {
  GObjectPtr<WebKitWebView> webView;
  unsigned navigation;
  FailedAddress failed;
  ConnectionFailure kind;
  std::string engineMessage;
  std::string proxy;
};

// How long the proxy is given to take a connection; the engine has waited for it already.
constexpr guint kProxyProbeSeconds = 10;

// Another navigation has begun meanwhile when the watch counts another: the page would hide it.
FailureWatch* watchFor(const ProxyQuestion& question) {
  auto* watch =
      static_cast<FailureWatch*>(g_object_get_data(G_OBJECT(question.webView.get()), kWatchKey));
  return watch && watch->navigation == question.navigation ? watch : nullptr;
}

void onProxyProbed(GObject* source, GAsyncResult* result, gpointer data) {
  const std::unique_ptr<ProxyQuestion> question(static_cast<ProxyQuestion*>(data));
  g_autoptr(GSocketConnection) connection =
      g_socket_client_connect_to_host_finish(G_SOCKET_CLIENT(source), result, nullptr);
  FailureWatch* watch = watchFor(*question);
  if (!watch) return;
  const ProxyReached reached = connection ? ProxyReached::Yes : ProxyReached::No;
  showFailure(
      question->webView.get(), *watch, question->failed,
      failureThroughProxy(question->kind, question->proxy, question->engineMessage, reached));
}

void onProxyAnswer(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<ProxyQuestion> question(static_cast<ProxyQuestion*>(data));
  g_auto(GStrv) proxies = g_proxy_resolver_lookup_finish(G_PROXY_RESOLVER(source), result, nullptr);
  FailureWatch* watch = watchFor(*question);
  if (!watch) return;
  question->proxy = proxies && proxies[0] ? proxies[0] : "";
  const std::string endpoint = proxyHostAndPort(question->proxy);
  if (endpoint.empty()) {
    showFailure(question->webView.get(), *watch, question->failed,
                failureThroughProxy(question->kind, question->proxy, question->engineMessage));
    return;
  }
  // Straight to the proxy, as the engine's own connection went.
  auto client = GObjectPtr<GSocketClient>::adopt(g_socket_client_new());
  g_socket_client_set_enable_proxy(client.get(), FALSE);
  g_socket_client_set_timeout(client.get(), kProxyProbeSeconds);
  g_socket_client_connect_to_host_async(client.get(), endpoint.c_str(), 0, nullptr, onProxyProbed,
                                        question.release());
}

void showConnectFailure(WebKitWebView* webView, const FailureWatch& watch,
                        const FailedAddress& failed, ConnectionFailure kind,
                        const char* engineMessage) {
  const std::string message = engineMessage ? engineMessage : "";
  if (!couldBeProxysFailure(kind)) {
    showFailure(webView, watch, failed, {kind, message, {}});
    return;
  }
  g_proxy_resolver_lookup_async(
      g_proxy_resolver_get_default(), failed.address.c_str(), nullptr, onProxyAnswer,
      new ProxyQuestion{
          GObjectPtr<WebKitWebView>::retain(webView), watch.navigation, failed, kind, message, {}});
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
    if (event == WEBKIT_LOAD_COMMITTED) watch->askedForCertificate.clear();
  }
}

gboolean onLoadFailed(WebKitWebView* webView, WebKitLoadEvent event, char* failedUri, GError* error,
                      gpointer data) {
  auto* watch = static_cast<FailureWatch*>(data);
  watch->stopTimer();
  const std::vector<std::string> asked = std::exchange(watch->askedForCertificate, {});
  // A page that failed after it committed is already on the screen, in part at least.
  if (event == WEBKIT_LOAD_COMMITTED) return FALSE;
  if (const std::optional<std::string> sender =
          refusedInsecureNavigation(webView, failedUri, error)) {
    watch->stopped = false;
    // Refused in any case; with no https: address to name, the page that sent it stays.
    if (const std::optional<FailedAddress> named = readFailedAddress(*sender)) {
      showFailure(webView, *watch, *named, {ConnectionFailure::NotSecure, {}, {}});
    }
    return TRUE;
  }
  const std::optional<FailedAddress> failed = readFailedAddress(failedUri ? failedUri : "");
  // Stopped at the stall limit: the server (or a proxy past which it lies) took the request and
  // never answered, which is the server's to answer for.
  if (std::exchange(watch->stopped, false)) {
    if (!failed) return FALSE;
    showFailure(webView, *watch, *failed, {ConnectionFailure::TimedOut, {}, {}});
    return TRUE;
  }
  std::optional<ConnectionFailure> kind = kindOf(error);
  // Nothing the page could name is left to the engine.
  if (!kind || !failed) return FALSE;
  if (std::find(asked.begin(), asked.end(), failed->host) != asked.end()) {
    kind = failureAfterClientCertificateRequest(*kind);
  }
  showConnectFailure(webView, *watch, *failed, *kind, error->message);
  return TRUE;
}

// Handled here, the engine neither shows its line of text nor emits load-failed. Nothing changes
// what this device trusts: no exception is stored and the page offers no way past the error.
gboolean onTlsFailed(WebKitWebView* webView, char* failedUri, GTlsCertificate*,
                     GTlsCertificateFlags flags, gpointer data) {
  auto* watch = static_cast<FailureWatch*>(data);
  watch->stopTimer();
  const std::optional<FailedAddress> failed = readFailedAddress(failedUri ? failedUri : "");
  if (!failed) return FALSE;
  TlsFaults faults = faultsOf(flags);
  faults.clientCertificateAsked = askedForCertificate(*watch, *failed);
  watch->askedForCertificate.clear();
  showFailure(webView, *watch, *failed, {tlsFailure(faults), {}, {}});
  return TRUE;
}

// The program never sends a client certificate: the engine's request for one is answered with
// none, which lets a server that only offers client authentication go on. A server that asked
// is remembered, so that its failure is named for what it is however the connection then ends.
gboolean onAuthenticate(WebKitWebView*, WebKitAuthenticationRequest* request, gpointer data) {
  if (webkit_authentication_request_get_scheme(request) !=
      WEBKIT_AUTHENTICATION_SCHEME_CLIENT_CERTIFICATE_REQUESTED) {
    return FALSE;  // the engine's own handling
  }
  auto* watch = static_cast<FailureWatch*>(data);
  const char* host = webkit_authentication_request_get_host(request);
  const std::string name = host ? host : "";
  // Read as an address, the host is named as the page names it: lower case, the port unless
  // it is 443.
  const std::string address =
      "https://" + (name.find(':') != std::string::npos ? "[" + name + "]" : name) + ":" +
      std::to_string(webkit_authentication_request_get_port(request)) + "/";
  if (const std::optional<FailedAddress> server = readFailedAddress(address)) {
    watch->askedForCertificate.push_back(server->host);
  }
  webkit_authentication_request_authenticate(request, nullptr);
  return TRUE;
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
  g_signal_connect(webView, "authenticate", G_CALLBACK(onAuthenticate), watch);
}

void setNavigationStallLimitForTesting(std::chrono::milliseconds limit) { g_stallLimit = limit; }

}  // namespace korvinel::gtk
