// The engine's web-process-terminated signal, handled by the rule of web_process_recovery.h.
// Left alone, the web view keeps its last frame and takes no input, for good.

#include "process_recovery.h"

#include <source_location>
#include <string>
#include <utility>

#include "../../report.h"
#include "../../web_process_recovery.h"

namespace korvinel::gtk {

namespace {

struct RecoveryWatch {
  WebProcessRecovery recovery;
  std::string startUrl;
  FatalReport fatal;
};

const char* causeOf(WebKitWebProcessTerminationReason reason) {
  return reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "went over its memory limit"
                                                            : "crashed or was killed";
}

void onTerminated(WebKitWebView* webView, WebKitWebProcessTerminationReason reason, gpointer data) {
  // Ended by a call of the program's own; the program makes none.
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
  auto* watch = static_cast<RecoveryWatch*>(data);
  const char* shown = webkit_web_view_get_uri(webView);
  const Recovery next = watch->recovery.onTerminated(WebProcessRecovery::Clock::now(),
                                                     shown ? shown : "", watch->startUrl);
  const std::string cause = std::string("the web view's process ") + causeOf(reason);
  switch (next.step) {
    case RecoveryStep::ReloadShownPage:
      reportLine(cause + "; loading the page again");
      break;
    case RecoveryStep::ShowConnectionPage:
      reportLine(cause + " again right after; showing the connection page");
      break;
    case RecoveryStep::GiveUp:
      // Even the connection page does not stay up: a window that cannot show anything ends
      // with the reason, instead of staying frozen.
      watch->fatal("main", cause + " again right after the connection page was shown; giving up",
                   std::source_location::current());
      return;
  }
  webkit_web_view_load_uri(webView, next.url.c_str());
}

void onLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  if (event == WEBKIT_LOAD_FINISHED)
    static_cast<RecoveryWatch*>(data)->recovery.onLoadFinished(WebProcessRecovery::Clock::now());
}

}  // namespace

void recoverFromWebProcessEnd(WebKitWebView* webView, std::string startUrl, FatalReport fatal) {
  auto* watch = new RecoveryWatch{{}, std::move(startUrl), fatal};
  g_object_set_data_full(G_OBJECT(webView), "korvinel-recovery", watch,
                         [](gpointer data) { delete static_cast<RecoveryWatch*>(data); });
  g_signal_connect(webView, "web-process-terminated", G_CALLBACK(onTerminated), watch);
  g_signal_connect(webView, "load-changed", G_CALLBACK(onLoadChanged), watch);
}

}  // namespace korvinel::gtk
