#pragma once
// The web view layer: the WebView2 environment and controller inside the main window's
// container, their settings, event policies and the local origin.

#include <string>

#include "../../../result.h"
#include "../../../web_view.h"

namespace korvinel::win32 {
class MainWindow;
}

namespace korvinel::webview2 {

// Called once the main window is shown and only when the runtime is present. Runs the
// creation from COM initialisation to the first navigation and focus: it initialises COM,
// then makes the container with mainWindow.createContainer(). profileFolder is a full path
// (loader.h's userDataFolder). A runtime that fails to start, or does not finish starting in
// time, is tried again a few times, within a minute in all (creation_retry.h). Errors read
// "failed to create webview: " + cause; a window closed before the web view is ready is no
// error.
Result<void> createWebView(const HostContext& host, const WindowDefinition& window,
                           win32::MainWindow& mainWindow, const std::wstring& profileFolder);

}  // namespace korvinel::webview2
