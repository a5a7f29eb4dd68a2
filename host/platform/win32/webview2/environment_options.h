#pragma once
// Our own implementation of the environment options object and its numbered successors, which
// the runtime reads when the environment is created.

#include <wrl/client.h>

#include <string>

#include "../../../webview2_rules.h"
#include "webview2_api.h"

namespace korvinel::webview2 {

// Returns the object with the given values and no custom scheme registrations.
Microsoft::WRL::ComPtr<ICoreWebView2EnvironmentOptions> makeEnvironmentOptions(
    const EnvironmentOptions& options);

// The user's default user-interface language as a locale name ("en-US"); empty when the
// system cannot name it.
std::string userInterfaceLanguage();

}  // namespace korvinel::webview2
