// The bridge in the real engine: the GTK backend's own window and web view (page scripts and
// endpoint installed by the backend), on the connection page and on a page of an HTTPS server
// on loopback, compared with a bare web view that has neither.
//
// Usage: bridge_engine_tests SERVER_URL CERT_FILE  (run_engine_test.sh starts the server)

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <cstdio>
#include <string>

#include "platform.h"
#include "run_host.h"

#include <nlohmann/json.hpp>

namespace korvinel {
namespace {

std::string g_serverUrl;
std::string g_certFile;
// Both views are set in ready() before the tests run, and the tests share them. Neither pointer
// holds a reference; the windows keep the views alive.
WebKitWebView* g_shellView = nullptr;  // the backend's web view
WebKitWebView* g_bareView = nullptr;   // a plain web view without the page scripts

// Spins the main context until done is set; the backend's loop is already running around us.
void spinUntil(const bool& done) {
  while (!done) g_main_context_iteration(nullptr, TRUE);
}

// Carries one script's result from the callback to evaluate(), which keeps it on its stack.
struct Evaluation {
  bool done = false;
  std::string json;
  std::string error;
};

// Completes the call that evaluate() started. It stores either the JSON text or the error message,
// and sets done in both cases because evaluate() waits for nothing else.
void onEvaluated(GObject* source, GAsyncResult* result, gpointer data) {
  auto* evaluation = static_cast<Evaluation*>(data);
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source),
                                                                          result, &error);
  // A null value means that the script threw or could not run; the error is then set and has to be
  // freed here.
  if (!value) {
    evaluation->error = error->message;
    g_error_free(error);
  } else {
    // A value without a JSON form, such as undefined, gives no string. The text "null" stands in,
    // so evaluate() still has something to parse.
    g_autofree char* json = jsc_value_to_json(value, 0);
    evaluation->json = json ? json : "null";
    g_object_unref(value);
  }
  evaluation->done = true;
}

// Runs body as an async function in the page's main world and returns its result as JSON.
nlohmann::json evaluate(WebKitWebView* view, const std::string& body) {
  Evaluation evaluation;
  // The length of -1 means that the body ends at its NUL. The callback writes through the pointer
  // to the local evaluation, so this function must not return before done is set.
  webkit_web_view_call_async_javascript_function(view, body.c_str(), -1, nullptr, nullptr, nullptr,
                                                 nullptr, onEvaluated, &evaluation);
  spinUntil(evaluation.done);
  if (!evaluation.error.empty()) {
    ADD_FAILURE() << "script failed: " << evaluation.error << "\n" << body;
    // The failure is already recorded; the null returned here only lets the caller carry on to its
    // own comparison.
    return nullptr;
  }
  // With exceptions switched off, text that does not parse gives a discarded value, which equals
  // none of the expected results, and the test fails instead of being aborted.
  return nlohmann::json::parse(evaluation.json, nullptr, false);
}

struct Load {
  bool done = false;
  std::string failure;
};

// WebKit reports FINISHED after a failed load too, so this one event ends the wait and the failure
// text tells the two outcomes apart.
void onLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  if (event == WEBKIT_LOAD_FINISHED) static_cast<Load*>(data)->done = true;
}

// Only notes the failure. FALSE leaves the event to WebKit's own handling.
gboolean onLoadFailed(WebKitWebView*, WebKitLoadEvent, char* uri, GError* error, gpointer data) {
  static_cast<Load*>(data)->failure = std::string(uri) + ": " + error->message;
  return FALSE;
}

// Loads uri (or, with an empty uri, waits for the load already under way) to its end.
void load(WebKitWebView* view, const std::string& uri) {
  Load state;
  // The handlers are connected before the load starts, so none of its events can be missed.
  const gulong changed = g_signal_connect(view, "load-changed", G_CALLBACK(onLoadChanged), &state);
  const gulong failed = g_signal_connect(view, "load-failed", G_CALLBACK(onLoadFailed), &state);
  if (!uri.empty()) webkit_web_view_load_uri(view, uri.c_str());
  // If the earlier load is already over, no further FINISHED will arrive and the wait would hang.
  if (uri.empty() && !webkit_web_view_is_loading(view)) state.done = true;
  spinUntil(state.done);
  // The handlers point at the local state; left connected, the next load would write to a dead
  // stack frame.
  g_signal_handler_disconnect(view, changed);
  g_signal_handler_disconnect(view, failed);
  // In a helper, a failed ASSERT leaves only this function; the calling test goes on and is marked
  // as failed.
  ASSERT_TRUE(state.failure.empty()) << state.failure;
}

void trustTestCertificate(WebKitWebView* view) {
  GError* error = nullptr;
  GTlsCertificate* certificate = g_tls_certificate_new_from_file(g_certFile.c_str(), &error);
  ASSERT_NE(certificate, nullptr) << error->message;
  webkit_network_session_allow_tls_certificate_for_host(webkit_web_view_get_network_session(view),
                                                        certificate, "127.0.0.1");
  g_object_unref(certificate);
}

// Where each page gets its checks: the connection page of the local origin, and the server's.
struct PageCase {
  const char* name;
  bool server;
  friend void PrintTo(const PageCase& page, std::ostream* out) { *out << page.name; }
};

class OnPage : public testing::TestWithParam<PageCase> {
 protected:
  // A fresh load before each test drops whatever globals or page changes the previous one left in
  // the shared view.
  void SetUp() override {
    if (GetParam().server) {
      load(g_shellView, g_serverUrl);
    } else {
      load(g_shellView, "korvinel://localhost/");
    }
  }
  nlohmann::json run(const std::string& body) { return evaluate(g_shellView, body); }
};

// The assignment is made inside a strict function because sloppy code ignores a write to a
// read-only property without an error; only strict code throws the TypeError that the test looks
// for.
TEST_P(OnPage, MarkerIsPresentAndReadOnly) {
  const auto result = run(R"(
    const descriptor = Object.getOwnPropertyDescriptor(window, '__korvinelDesktop');
    let threw = false;
    try { (function () { 'use strict'; window.__korvinelDesktop = false; })(); }
    catch (e) { threw = e instanceof TypeError; }
    return { value: window.__korvinelDesktop, writable: descriptor.writable,
             configurable: descriptor.configurable, threw: threw,
             namespace: typeof window.__korvinelShell };)");
  EXPECT_EQ(result, nlohmann::json::parse(R"({"value": true, "writable": false,
      "configurable": false, "threw": true, "namespace": "object"})"));
}

TEST_P(OnPage, LabelsAreMain) {
  const auto result = run("return window.__korvinelShell.metadata;");
  EXPECT_EQ(result, nlohmann::json::parse(R"({"currentWindow": {"label": "main"},
      "currentWebview": {"windowLabel": "main", "label": "main"}})"));
}

// A call that succeeds would come back with the prefix "resolved ", so it cannot be mistaken for a
// refusal. The rejection value is returned as it is, which also checks that it is a plain string.
// The last call needs no grant and fails only on the unknown channel.
TEST_P(OnPage, BuiltinCommandsRejectWithTheAclText) {
  const auto result = run(R"(
    const shell = window.__korvinelShell;
    const outcome = (promise) => promise.then((v) => 'resolved ' + JSON.stringify(v),
                                              (e) => e);
    return [
      await outcome(shell.call('window:set_title', { title: 'x' })),
      await outcome(shell.call('path:resolve_directory', { directory: 1 })),
      await outcome(shell.call('menu:new')),
      await outcome(shell.call('window:drag')),
      await outcome(shell.events.listen('korvinel://test', () => {})),
      await outcome(shell.events.emit('test', 1)),
      await outcome(shell.call('tray:new')),
      await outcome(shell.call('channel:fetch', { id: 3 })),
    ];)");
  EXPECT_EQ(result, nlohmann::json::parse(R"([
      "Command window:set_title not allowed by ACL",
      "Command path:resolve_directory not allowed by ACL",
      "Command menu:new not allowed by ACL",
      "Command window:drag not allowed by ACL",
      "Command event:listen not allowed by ACL",
      "Command event:emit not allowed by ACL",
      "Command tray:new not allowed by ACL",
      "channel 3 is unknown"])"));
}

// Uses fetch directly instead of the shell's call function, so that the test can choose the key or
// leave it out. The body is added for POST only, because fetch throws when a GET has one.
TEST_P(OnPage, ForgedKeyIsRefusedAndEndpointMethodsAnswer) {
  const auto result = run(R"(
    const url = 'korvinel-bridge://localhost/channel%3Afetch';
    const send = async (method, key) => {
      const headers = { 'Content-Type': 'application/json' };
      if (key !== undefined) headers['Korvinel-Bridge-Key'] = key;
      const init = { method: method, headers: headers };
      if (method === 'POST') init.body = '{"id":1}';
      const response = await fetch(url, init);
      // A cross-origin answer is readable only because it allows any origin.
      return [response.status, await response.text()];
    };
    return { forged: await send('POST', 'AAAAAAAAAAAAAAAAAAAA'), missing: await send('POST'),
             options: await send('OPTIONS'), get: await send('GET') };)");
  EXPECT_EQ(result, nlohmann::json::parse(R"({
      "forged": [403, "message refused: the bridge key is missing or wrong"],
      "missing": [403, "message refused: the bridge key is missing or wrong"],
      "options": [200, ""],
      "get": [405, "only POST and OPTIONS are allowed"]})"));
}

// Checks by a real write as well as by isFrozen, then deletes the probe so that it does not stay
// on the prototype.
TEST_P(OnPage, ObjectPrototypeIsNotFrozen) {
  const auto result = run(R"(
    Object.prototype.korvinelProbe = 1;
    const took = ({}).korvinelProbe === 1;
    delete Object.prototype.korvinelProbe;
    return [Object.isFrozen(Object.prototype), took];)");
  EXPECT_EQ(result, nlohmann::json::parse("[false, true]"));
}

// Every own global of the page beyond those of the same page in a bare web view.
TEST_P(OnPage, AddsNoGlobalBeyondMarkerAndNamespace) {
  const std::string names = "return Object.getOwnPropertyNames(window).sort();";
  // The bare view loads the server page in both cases, even when the shell shows the connection
  // page. That is why pageSawShell counts as missing there.
  load(g_bareView, g_serverUrl);
  const auto bare = evaluate(g_bareView, names);
  const auto shell = run(names);
  // A failed script gives null instead of an array; stopping here keeps the loops from comparing
  // nothing.
  ASSERT_TRUE(bare.is_array() && shell.is_array());
  std::vector<std::string> added;
  for (const auto& name : shell) {
    if (std::find(bare.begin(), bare.end(), name) == bare.end()) added.push_back(name);
  }
  // The server page's own script defines pageSawShell, which the connection page lacks.
  std::vector<std::string> missing;
  for (const auto& name : bare) {
    if (std::find(shell.begin(), shell.end(), name) == shell.end()) missing.push_back(name);
  }
  // The page sorted the names, so the order is fixed: "__korvinelDesktop" comes before
  // "__korvinelShell".
  EXPECT_EQ(added, (std::vector<std::string>{"__korvinelDesktop", "__korvinelShell"}));
  EXPECT_EQ(missing, GetParam().server ? std::vector<std::string>{}
                                       : std::vector<std::string>{"pageSawShell"});
}

// Runs each OnPage test once on either page. The names end up in the test names, where GoogleTest
// takes no spaces.
INSTANTIATE_TEST_SUITE_P(
    Pages, OnPage, testing::Values(PageCase{"ConnectionPage", false}, PageCase{"ServerPage", true}),
    [](const testing::TestParamInfo<PageCase>& row) { return std::string(row.param.name); });

// The page's script records whether it saw the shell. The bare view has to answer false, which
// shows that the true above depends on the installed scripts and is not a constant.
TEST(ServerPage, ScriptsRanBeforeThePagesFirstScript) {
  load(g_shellView, g_serverUrl);
  EXPECT_EQ(evaluate(g_shellView, "return window.pageSawShell;"), true);
  load(g_bareView, g_serverUrl);
  EXPECT_EQ(evaluate(g_bareView, "return window.pageSawShell;"), false);
}

// Both the single and the double primary press on the drag element are taken; button 2 and the
// plain element are left alone. The events have to be cancelable, or preventDefault would have no
// effect and every answer would be true.
TEST(ServerPage, DragRegionTakesThePrimaryPressOnly) {
  load(g_shellView, g_serverUrl);
  const auto result = evaluate(g_shellView, R"(
    const press = (id, button, detail) => document.getElementById(id).dispatchEvent(
        new MouseEvent('mousedown', { button: button, detail: detail, bubbles: true,
                                      cancelable: true }));
    // dispatchEvent answers false when a handler took the press (preventDefault).
    return [press('drag', 0, 1), press('drag', 0, 2), press('drag', 2, 1), press('plain', 0, 1)];)");
  EXPECT_EQ(result, nlohmann::json::parse("[false, false, true, true]"));
}

// The frame loads the page's own address, so it has the same origin and its window can be read.
// The load handler is set before the frame is attached, so the event is not missed.
TEST(SubFrame, GetsNoScripts) {
  load(g_shellView, g_serverUrl);
  const auto result = evaluate(g_shellView, R"(
    const frame = document.createElement('iframe');
    frame.src = location.href;
    await new Promise((resolve) => { frame.onload = resolve; document.body.appendChild(frame); });
    return [typeof frame.contentWindow.__korvinelShell,
            typeof frame.contentWindow.__korvinelDesktop];)");
  EXPECT_EQ(result, nlohmann::json::parse(R"(["undefined", "undefined"])"));
}

int g_status = 1;

// Runs inside the backend's loop once the host is up. It finds the backend's view, builds the bare
// one beside it, runs the tests and ends the process.
void ready(const HostContext& host) {
  auto created = createWindowAndWebView(host, host.manifest.windows.front());
  if (!created) {
    std::fprintf(stderr, "engine test: %s\n", created.error().c_str());
    // Code 2 marks a failed set-up, as the usage error in main does, apart from the 1 that failing
    // tests give.
    platform::exitProcess(2);
  }
  // Looked up before the bare window joins the application, so the first entry is the backend's
  // window.
  GList* windows = gtk_application_get_windows(GTK_APPLICATION(g_application_get_default()));
  g_shellView = WEBKIT_WEB_VIEW(gtk_window_get_child(GTK_WINDOW(windows->data)));
  // The empty address waits for the load that the backend started, so its events cannot be taken
  // for those of the first test's load.
  load(g_shellView, "");

  GtkWindow* bareWindow = GTK_WINDOW(gtk_window_new());
  gtk_window_set_application(bareWindow, gtk_window_get_application(GTK_WINDOW(windows->data)));
  g_bareView = WEBKIT_WEB_VIEW(webkit_web_view_new());
  gtk_window_set_child(bareWindow, GTK_WIDGET(g_bareView));
  gtk_window_present(bareWindow);

  // Both views load the HTTPS page, so both need the exception before the first test.
  trustTestCertificate(g_shellView);
  trustTestCertificate(g_bareView);
  g_status = RUN_ALL_TESTS();
  platform::exitProcess(g_status);
}

}  // namespace
}  // namespace korvinel

int main(int argc, char** argv) {
  using namespace korvinel;
  // Has to come before the count: it removes GoogleTest's own flags from argc and argv, so that a
  // filter option does not count as an argument.
  testing::InitGoogleTest(&argc, argv);
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s SERVER_URL CERT_FILE\n", argv[0]);
    return 2;
  }
  g_serverUrl = argv[1];
  g_certFile = argv[2];
  korvinel::runHost(ready);
}
