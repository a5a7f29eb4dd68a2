#pragma once
// The web view layer: the WebView2 environment and controller inside the main window's
// container, their settings, event policies and the local origin.

#include <optional>
#include <string>

#include "../../../result.h"
#include "../../../web_view.h"

namespace korvinel::win32 {

class MainWindow;

// Called once the main window is shown and only when the runtime is present. Runs the
// creation from COM initialisation to the first navigation and focus: it initialises COM,
// then makes the container with mainWindow.createContainer(). profileFolder is absent when
// the local application-data folder could not be resolved. Errors read
// "failed to create webview: " + cause.
Result<void> createWebView(const HostContext& host, const WindowDefinition& window,
                           MainWindow& mainWindow,
                           const std::optional<std::wstring>& profileFolder);

}  // namespace korvinel::win32
