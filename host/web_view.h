#pragma once
// The contract between start-up and a backend: what the ready step hands over, the one
// operation each backend implements to create the window and its web view, and the local
// origin both sides agree on. The rules of one engine live beside it (webview2_rules.h).

#include <string>
#include <string_view>

#include "manifest.h"
#include "result.h"

namespace korvinel {

namespace bridge {
class CommandRegistry;
}

// The page scheme's word. It keys the local origin, and with it the saved server address, so
// it never changes from version to version.
inline constexpr std::string_view kPageScheme = "korvinel";

// How a web view reaches one of the program's private words (the page scheme's, the bridge
// endpoint's):
//   PrivateScheme:  word + "://localhost"          (a web view that serves custom schemes)
//   HttpLocalhost:  "http://" + word + ".localhost"  (a web view that intercepts requests)
//   HttpsLocalhost: "https://" + word + ".localhost"
enum class UrlForm { PrivateScheme, HttpLocalhost, HttpsLocalhost };

// The origin of a private word in the given form; the local origin is kPageScheme's.
std::string privateOrigin(std::string_view word, UrlForm form);
inline std::string localOrigin(UrlForm form) { return privateOrigin(kPageScheme, form); }

// scheme + "://" + host, then ":" + port only when the URL names one, as a browser writes an
// origin: scheme and host in lower case, a scheme's default port left out. Empty when the URL
// has no "scheme://host" form.
std::string originText(std::string_view url);

// "index.html" becomes the origin's root; other relative URLs resolve against that root;
// absolute URLs stay as they are.
std::string resolveStartUrl(std::string_view url, std::string_view origin);

// What the ready step hands to the backend.
struct HostContext {
  const AppManifest& manifest;
  bool runtimePresent = false;
  const std::string& bridgeKey;
  // The shell's command groups and channel service, registered before the loop runs; the
  // backend's bridge endpoint answers from them.
  const bridge::CommandRegistry* commands = nullptr;
};

// Implemented by the backend. Errors read "failed to create window", "failed to create
// webview: " + cause, or the runtime-missing text.
Result<void> createWindowAndWebView(const HostContext& host, const WindowDefinition& window);

}  // namespace korvinel
