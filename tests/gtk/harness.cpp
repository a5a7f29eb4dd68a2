// Test harness: the real backend's window and web view, driven over standard input so that a
// test can look inside the page with WebKit's own API.
//
// Commands, one per line; each answer is one line on standard output:
//   wait-load          waits until the web view finishes a load; answers "loaded <uri>" or
//                      "failed <uri> <error>"
//   eval <script>      runs the script in the page's main world (an async function body; its
//                      return value is serialised as JSON); answers "ok <json>" or "error <text>"
//   load <uri>         starts loading the address; answers "ok"
//   state              answers "ok {json}" with the window's title, size, full-screen state,
//                      whether it still holds the web view, and where the page starts in the
//                      window's surface
//   navigations        answers "ok [json]" with the address of each navigation asked for since
//                      the last time, oldest first
//   hold-navigations   from now on, navigations away from the local origin are noted but not
//                      carried out, so the page stays; answers "ok"
//   quit               ends the process with status 0
//
// KORVINEL_HARNESS_STALL_MS, when set, shortens the backend's limit on a navigation that does
// not commit, so that a test of a stalled server need not wait the program's full minute.
// KORVINEL_HARNESS_RULE_DELAY_MS, when set, holds back the engine's rule that refuses plain HTTP
// that long, as a slow machine would, so that a test can navigate before it is in place.
#include <gio/gunixinputstream.h>
#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <iostream>
#include <string>
#include <vector>

#include "failure_page.h"
#include "http_refusal.h"
#include "platform.h"
#include "run_host.h"

namespace {

using namespace korvinel;

GtkWindow* g_window = nullptr;
WebKitWebView* g_webView = nullptr;
std::deque<std::string> g_loads;         // finished loads not yet waited for
std::vector<std::string> g_navigations;  // asked for since the last "navigations"
bool g_holdNavigations = false;
bool g_waiting = false;
GDataInputStream* g_input = nullptr;

void readNextCommand();

void answer(const std::string& line) { std::cout << line << std::endl; }

void deliverLoad() {
  if (!g_waiting || g_loads.empty()) return;
  g_waiting = false;
  answer(g_loads.front());
  g_loads.pop_front();
  readNextCommand();
}

void onLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
  if (event != WEBKIT_LOAD_FINISHED) return;
  g_loads.push_back(std::string("loaded ") + (webkit_web_view_get_uri(view) ?: ""));
  deliverLoad();
}

// An emission hook runs before every handler, the backend's own policy included, and sees each
// navigation as the page asked for it.
gboolean onPolicyDecision(GSignalInvocationHint*, guint count, const GValue* values, gpointer) {
  if (count < 3 || g_value_get_enum(&values[2]) != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    return TRUE;
  }
  auto* decision = WEBKIT_NAVIGATION_POLICY_DECISION(g_value_get_object(&values[1]));
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(decision);
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  g_navigations.emplace_back(uri ? uri : "");
  if (g_holdNavigations && !g_str_has_prefix(uri ? uri : "", "korvinel:")) {
    webkit_policy_decision_ignore(WEBKIT_POLICY_DECISION(decision));
  }
  return TRUE;  // stays installed
}

gboolean onLoadFailed(WebKitWebView*, WebKitLoadEvent, char* uri, GError* error, gpointer) {
  g_loads.push_back(std::string("failed ") + uri + " " + error->message);
  return FALSE;
}

gboolean onTlsFailed(WebKitWebView*, char* uri, GTlsCertificate*, GTlsCertificateFlags, gpointer) {
  g_loads.push_back(std::string("failed ") + uri + " tls");
  return FALSE;
}

void onEvaluated(GObject* source, GAsyncResult* result, gpointer) {
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source),
                                                                          result, &error);
  if (!value) {
    answer(std::string("error ") + error->message);
    g_error_free(error);
  } else {
    char* json = jsc_value_to_json(value, 0);
    answer(std::string("ok ") + (json ? json : "null"));
    g_free(json);
    g_object_unref(value);
  }
  readNextCommand();
}

std::string jsonString(const char* text) {
  std::string out = "\"";
  for (const char* p = text; *p; ++p) {
    if (*p == '"' || *p == '\\') out += '\\';
    out += *p;
  }
  return out + "\"";
}

void handleCommand(const std::string& line) {
  if (line == "quit") platform::exitProcess(0);
  if (line == "wait-load") {
    g_waiting = true;
    deliverLoad();
    return;
  }
  if (line.rfind("eval ", 0) == 0) {
    const std::string body = line.substr(5);
    if (!GTK_IS_WIDGET(g_webView) || gtk_widget_get_parent(GTK_WIDGET(g_webView)) == nullptr) {
      answer("error no web view");
      readNextCommand();
      return;
    }
    webkit_web_view_call_async_javascript_function(g_webView, body.c_str(), -1, nullptr, nullptr,
                                                   nullptr, nullptr, onEvaluated, nullptr);
    return;
  }
  if (line.rfind("load ", 0) == 0) {
    webkit_web_view_load_uri(g_webView, line.substr(5).c_str());
    answer("ok");
  } else if (line == "navigations") {
    std::string list;
    for (const std::string& uri : g_navigations)
      list += (list.empty() ? "" : ",") + jsonString(uri.c_str());
    g_navigations.clear();
    answer("ok [" + list + "]");
  } else if (line == "hold-navigations") {
    g_holdNavigations = true;
    answer("ok");
  } else if (line == "state") {
    GtkWidget* child = gtk_window_get_child(g_window);
    // Where the page starts in the window's surface: below a title bar the toolkit draws
    // itself, inside the shadow it draws around the window.
    double surfaceX = 0, surfaceY = 0;
    gtk_native_get_surface_transform(GTK_NATIVE(g_window), &surfaceX, &surfaceY);
    graphene_point_t origin = GRAPHENE_POINT_INIT(0, 0), page = origin;
    // No common ancestor leaves the page at the window's corner.
    if (child && !gtk_widget_compute_point(child, GTK_WIDGET(g_window), &origin, &page))
      page = origin;
    answer("ok {\"title\":" + jsonString(gtk_window_get_title(g_window)) +
           ",\"width\":" + std::to_string(gtk_widget_get_width(GTK_WIDGET(g_window))) +
           ",\"height\":" + std::to_string(gtk_widget_get_height(GTK_WIDGET(g_window))) +
           ",\"fullscreen\":" + (gtk_window_is_fullscreen(g_window) ? "true" : "false") +
           ",\"webView\":" + (child ? "true" : "false") + ",\"page\":[" +
           std::to_string(std::lround(surfaceX + page.x)) + "," +
           std::to_string(std::lround(surfaceY + page.y)) + "]}");
  } else {
    answer("error unknown command");
  }
  readNextCommand();
}

void onLine(GObject* source, GAsyncResult* result, gpointer) {
  gsize length = 0;
  char* line = g_data_input_stream_read_line_finish_utf8(G_DATA_INPUT_STREAM(source), result,
                                                         &length, nullptr);
  if (!line) platform::exitProcess(0);
  std::string command(line, length);
  g_free(line);
  handleCommand(command);
}

void readNextCommand() {
  g_data_input_stream_read_line_async(g_input, G_PRIORITY_DEFAULT, nullptr, onLine, nullptr);
}

void ready(const HostContext& host) {
  auto created = createWindowAndWebView(host, host.manifest.windows.front());
  if (!created) {
    std::fprintf(stderr, "harness: %s\n", created.error().c_str());
    platform::exitProcess(2);
  }
  GList* windows = gtk_application_get_windows(GTK_APPLICATION(g_application_get_default()));
  g_window = GTK_WINDOW(windows->data);
  g_webView = WEBKIT_WEB_VIEW(gtk_window_get_child(g_window));
  g_signal_add_emission_hook(g_signal_lookup("decide-policy", WEBKIT_TYPE_WEB_VIEW), 0,
                             onPolicyDecision, nullptr, nullptr);
  g_signal_connect(g_webView, "load-changed", G_CALLBACK(onLoadChanged), nullptr);
  g_signal_connect(g_webView, "load-failed", G_CALLBACK(onLoadFailed), nullptr);
  g_signal_connect(g_webView, "load-failed-with-tls-errors", G_CALLBACK(onTlsFailed), nullptr);
  g_input = g_data_input_stream_new(g_unix_input_stream_new(0, FALSE));
  readNextCommand();
}

}  // namespace

int main() {
  if (const char* stall = std::getenv("KORVINEL_HARNESS_STALL_MS")) {
    korvinel::gtk::setNavigationStallLimitForTesting(std::chrono::milliseconds(std::atoi(stall)));
  }
  if (const char* delay = std::getenv("KORVINEL_HARNESS_RULE_DELAY_MS")) {
    korvinel::gtk::setContentRuleDelayForTesting(std::chrono::milliseconds(std::atoi(delay)));
  }
  korvinel::runHost(ready);
}
