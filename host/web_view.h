#pragma once
// The contract between start-up and a backend: what the ready step hands over, and the one
// operation each backend implements to create the window and its web view. The origins both
// sides agree on are in origin.h; the rules of one engine live beside it (webview2_rules.h).

#include <source_location>
#include <string>
#include <string_view>

#include "manifest.h"
#include "result.h"

namespace korvinel {

namespace bridge {
class CommandRegistry;
}

// Start-up's fatal report, for a failure of the backend's own after start-up that nothing can
// answer (on a thread of its own, or a web view that cannot be brought back): one line on
// standard error naming the thread and the place, then the process ends.
using FatalReport = void (*)(const char* thread, std::string_view message,
                             const std::source_location& where);

// What the ready step hands to the backend.
struct HostContext {
  const AppManifest& manifest;
  bool runtimePresent = false;
  const std::string& bridgeKey;
  // The bridge's command groups and channel service (bridge/commands.h), registered before the
  // loop runs; the backend's bridge endpoint answers from them.
  const bridge::CommandRegistry& commands;
  FatalReport fatal = nullptr;
};

// What every backend reports when the web view runtime is missing.
inline constexpr std::string_view kRuntimeMissingText =
    "Could not find the webview runtime, make sure it is installed";

// Implemented by the backend. Errors read "failed to create window", "failed to create
// webview: " + cause, or kRuntimeMissingText.
Result<void> createWindowAndWebView(const HostContext& host, const WindowDefinition& window);

}  // namespace korvinel
