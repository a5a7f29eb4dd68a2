// GTK 4 backend of the rule that HTTPS is never given up at the top level.
// Implements: the rule as one of the engine's content rules, the navigation policy that refuses
// plain HTTP until that rule is in place (and for good when it cannot be), and which https:
// address a refused navigation names (the core's TopLevelNavigation, fed from the engine's
// navigation decisions and load events).
// Not here: the page shown instead (failure_page.cpp) and the rule itself (the core).
//
// Why a content rule and not the navigation policy (decide-policy) alone: WebKitGTK 6.0 asks
// the same navigation policy for sub-frames as for the top level and tells the handler nothing
// of which frame it is. The engine's content rules know: "load-context": ["top-frame"] with
// "resource-type": ["document"] blocks the top-level document only, and it is checked for each
// redirect before the redirected request goes out (WebKit's content blockers, the format of
// Safari's; WebKitUserContentFilterStore). The rule is compiled asynchronously, and not at all
// in a read-only or missing cache folder, so the policy holds the line meanwhile: it refuses
// plain HTTP in every frame, which costs nothing, as the engine refuses a plain-HTTP document
// inside an HTTPS page by itself.
//
// Which decision is the top level's: the engine points the web view's address at a top-level
// redirect's target before it asks the policy about it, never at a sub-frame's.
#include "http_refusal.h"

#include <gio/gio.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string_view>
#include <utility>

#include "../../origin.h"
#include "../../secure_navigation.h"
#include "gobject_ptr.h"
#include "history_entry.h"

namespace korvinel::gtk {

namespace {

// Every http: document at the top level. The rule in the core lets the local origin through
// over http; this web view's local origin is the page scheme's own (korvinel://localhost), so
// no http: address is the local origin here.
constexpr std::string_view kRules =
    R"([{"trigger": {"url-filter": "^http:", "resource-type": ["document"],)"
    R"( "load-context": ["top-frame"]}, "action": {"type": "block"}}])";

// The compiled rule is kept under a name that changes with the rule's text (its FNV-1a hash),
// so that a program with another rule never loads this one.
std::string ruleName() {
  std::uint64_t hash = 0xcbf29ce484222325;
  for (const char c : kRules) hash = (hash ^ static_cast<unsigned char>(c)) * 0x100000001b3;
  char name[48];
  std::snprintf(name, sizeof name, "korvinel-https-only-%016llx",
                static_cast<unsigned long long>(hash));
  return name;
}

// WebKit's error for a load its content rules blocked, in the engine's policy error domain:
// kWKErrorCodeFrameLoadBlockedByContentBlocker in WebKit's WKErrorRef.h (104). WebKitGTK
// reports it without a name of its own.
constexpr int kBlockedByContentRule = 104;

constexpr const char* kStateKey = "korvinel-http-refusal";

struct Refusal {
  explicit Refusal(std::string localOrigin)
      : origin(localOrigin), navigation(std::move(localOrigin)) {}

  std::string origin;
  bool ruleInPlace = false;
  TopLevelNavigation navigation;
  // The last navigation asked for that was not a redirect: the top level's when a load starts,
  // as its policy is decided just before.
  std::string asked;
  // A top-level redirect the policy refused, and the https: address it names.
  std::string refusedAddress;
  std::string refusedSender;
};

Refusal* refusalOf(WebKitWebView* webView) {
  return static_cast<Refusal*>(g_object_get_data(G_OBJECT(webView), kStateKey));
}

gboolean onDecidePolicy(WebKitWebView* webView, WebKitPolicyDecision* decision,
                        WebKitPolicyDecisionType type, gpointer data) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
  auto* refusal = static_cast<Refusal*>(data);
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* requested = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const std::string uri = requested ? requested : "";
  const char* shown = webkit_web_view_get_uri(webView);
  if (!webkit_navigation_action_is_redirect(action)) {
    refusal->asked = uri;
  } else if (shown && uri == shown) {
    const TopLevelNavigation::Verdict verdict = refusal->navigation.redirect(uri);
    if (!verdict.allowed) {
      refusal->refusedAddress = uri;
      refusal->refusedSender = verdict.sender;
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
  }
  if (!refusal->ruleInPlace && !mayNavigateTopLevel(uri, refusal->origin)) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  return FALSE;  // the other policies decide
}

// Only the top level's loads are reported here.
void onLoadChanged(WebKitWebView* webView, WebKitLoadEvent event, gpointer data) {
  if (event != WEBKIT_LOAD_STARTED) return;
  auto* refusal = static_cast<Refusal*>(data);
  const char* shown = webkit_web_view_get_uri(webView);
  const std::string address = !refusal->asked.empty() ? refusal->asked : (shown ? shown : "");
  refusal->navigation.start(address, currentEntryUri(webView));
  refusal->asked.clear();
  refusal->refusedAddress.clear();
}

void addRule(WebKitWebView* webView, WebKitUserContentFilter* filter) {
  webkit_user_content_manager_add_filter(webkit_web_view_get_user_content_manager(webView), filter);
  webkit_user_content_filter_unref(filter);
  // From here on the engine refuses plain HTTP at the top level only, before the policy is
  // asked about it.
  if (Refusal* refusal = refusalOf(webView)) refusal->ruleInPlace = true;
}

void onCompiled(GObject* source, GAsyncResult* result, gpointer data) {
  auto view = GObjectPtr<WebKitWebView>::adopt(static_cast<WebKitWebView*>(data));
  GError* error = nullptr;
  WebKitUserContentFilter* filter = webkit_user_content_filter_store_save_finish(
      WEBKIT_USER_CONTENT_FILTER_STORE(source), result, &error);
  if (!filter) {
    // The navigation policy goes on refusing plain HTTP in every frame; said once, on standard
    // error.
    std::fprintf(stderr, "korvinel: the rule that keeps pages on HTTPS could not be compiled: %s\n",
                 error ? error->message : "no reason given");
    g_clear_error(&error);
    return;
  }
  addRule(view.get(), filter);
}

// The rule compiled by an earlier run is taken as it is (a file mapped into memory); it is
// compiled afresh the first time, and whenever the engine no longer reads what an older
// version of it wrote.
void onLoaded(GObject* source, GAsyncResult* result, gpointer data) {
  auto* store = WEBKIT_USER_CONTENT_FILTER_STORE(source);
  WebKitUserContentFilter* filter =
      webkit_user_content_filter_store_load_finish(store, result, nullptr);
  if (filter) {
    addRule(static_cast<WebKitWebView*>(data), filter);
    g_object_unref(data);
    return;
  }
  g_autoptr(GBytes) rules = g_bytes_new_static(kRules.data(), kRules.size());
  webkit_user_content_filter_store_save(store, ruleName().c_str(), rules, nullptr, onCompiled,
                                        data);
}

std::chrono::milliseconds g_ruleDelay{0};

struct DelayedRule {
  GObjectPtr<WebKitUserContentFilterStore> store;
  WebKitWebView* webView;  // a reference of its own, handed on to the load
};

void loadRule(WebKitUserContentFilterStore* store, WebKitWebView* ownedView) {
  webkit_user_content_filter_store_load(store, ruleName().c_str(), nullptr, onLoaded, ownedView);
}

gboolean onRuleDelayOver(gpointer data) {
  const std::unique_ptr<DelayedRule> delayed(static_cast<DelayedRule*>(data));
  loadRule(delayed->store.get(), delayed->webView);
  return G_SOURCE_REMOVE;
}

}  // namespace

void refuseInsecureNavigations(WebKitWebView* webView, std::string localOrigin,
                               const std::string& storeFolder) {
  static_assert(kPageScheme != "http", "the local origin would need an exception in the rule");
  auto* refusal = new Refusal(std::move(localOrigin));
  g_object_set_data_full(G_OBJECT(webView), kStateKey, refusal,
                         [](gpointer data) { delete static_cast<Refusal*>(data); });
  g_signal_connect(webView, "decide-policy", G_CALLBACK(onDecidePolicy), refusal);
  g_signal_connect(webView, "load-changed", G_CALLBACK(onLoadChanged), refusal);
  if (storeFolder.empty()) {
    std::fprintf(stderr,
                 "korvinel: the rule that keeps pages on HTTPS has no folder to be compiled in\n");
    return;
  }
  auto store = GObjectPtr<WebKitUserContentFilterStore>::adopt(
      webkit_user_content_filter_store_new(storeFolder.c_str()));
  auto* ownedView = WEBKIT_WEB_VIEW(g_object_ref(webView));
  if (g_ruleDelay.count() > 0) {
    g_timeout_add(static_cast<guint>(g_ruleDelay.count()), onRuleDelayOver,
                  new DelayedRule{std::move(store), ownedView});
    return;
  }
  loadRule(store.get(), ownedView);
}

void setContentRuleDelayForTesting(std::chrono::milliseconds delay) { g_ruleDelay = delay; }

std::optional<std::string> refusedInsecureNavigation(WebKitWebView* webView, const char* failedUri,
                                                     const GError* error) {
  Refusal* refusal = refusalOf(webView);
  if (!refusal || !error || error->domain != WEBKIT_POLICY_ERROR) return std::nullopt;
  // The rule's refusal: the engine does not report the http: address it refused.
  if (error->code == kBlockedByContentRule) return refusal->navigation.refusedUnderWay().sender;
  // The policy's: an ignored decision fails the top level's load with this error.
  if (error->code == WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE && failedUri &&
      !refusal->refusedAddress.empty() && refusal->refusedAddress == failedUri) {
    refusal->refusedAddress.clear();
    return std::move(refusal->refusedSender);
  }
  return std::nullopt;
}

}  // namespace korvinel::gtk
