// Placeholder until the web view layer lands: the build links, and a present runtime ends
// start-up with a plain error instead of an empty window.

#include "webview2_host.h"

namespace korvinel::win32 {

Result<void> createWebView(const HostContext&, const WindowDefinition&, MainWindow&,
                           const std::optional<std::wstring>&) {
  return Error{"failed to create webview: web view layer not built"};
}

}  // namespace korvinel::win32
