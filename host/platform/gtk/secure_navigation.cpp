// GTK 4 backend of the rule that HTTPS is never given up at the top level.
// Implements: the rule as one of the engine's content rules, and the error it fails a load with.
// Not here: the page shown instead (failure_page.cpp) and the rule itself (the core).
//
// Why a content rule and not the navigation policy (decide-policy): WebKitGTK 6.0 asks the same
// navigation policy for sub-frames as for the top level and tells the handler nothing of which
// frame it is. The engine's content rules know: "load-context": ["top-frame"] with
// "resource-type": ["document"] blocks the top-level document only, and it is checked for each
// redirect before the redirected request goes out (WebKit's content blockers, the format of
// Safari's; WebKitUserContentFilterStore).

#include "secure_navigation.h"

#include <gio/gio.h>

#include <cstdint>
#include <cstdio>
#include <string_view>

#include "../../origin.h"
#include "../../secure_navigation.h"
#include "gobject_ptr.h"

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

void addRule(WebKitWebView* webView, WebKitUserContentFilter* filter) {
  webkit_user_content_manager_add_filter(webkit_web_view_get_user_content_manager(webView), filter);
  webkit_user_content_filter_unref(filter);
}

void onCompiled(GObject* source, GAsyncResult* result, gpointer data) {
  auto view = GObjectPtr<WebKitWebView>::adopt(static_cast<WebKitWebView*>(data));
  GError* error = nullptr;
  WebKitUserContentFilter* filter = webkit_user_content_filter_store_save_finish(
      WEBKIT_USER_CONTENT_FILTER_STORE(source), result, &error);
  if (!filter) {
    // Nothing to fall back on that would keep the password safe; said once, on standard error.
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

}  // namespace

void refuseInsecureNavigations(WebKitWebView* webView, const std::string& storeFolder) {
  static_assert(kPageScheme != "http", "the local origin would need an exception in the rule");
  if (storeFolder.empty()) {
    std::fprintf(stderr,
                 "korvinel: the rule that keeps pages on HTTPS has no folder to be compiled in\n");
    return;
  }
  auto store = GObjectPtr<WebKitUserContentFilterStore>::adopt(
      webkit_user_content_filter_store_new(storeFolder.c_str()));
  webkit_user_content_filter_store_load(store.get(), ruleName().c_str(), nullptr, onLoaded,
                                        g_object_ref(webView));
}

bool isInsecureNavigationRefusal(const GError* error) {
  return error && error->domain == WEBKIT_POLICY_ERROR && error->code == kBlockedByContentRule;
}

}  // namespace korvinel::gtk
