#!/usr/bin/env python3
"""Wine tests of the Windows web view layer.

  slots        the interface declarations' slot check (korvinel_slots_test.exe)
  drop_target  the host's drop target check (korvinel_drop_target_test.exe)
  local_requests  the local origin's answers made on the thread pool, and the one report and
               500 answer when making one fails (korvinel_local_requests_test.exe)
  startup      the whole start-up of korvinel.exe under Xvfb with the stand-in installed as
               the stable runtime, found by the client's own search: what the host asks of
               the runtime, in order; the local origin's answers,
               made off the user-interface thread and handed back through deferrals, also with
               several requests in flight and with one pending when the web view closes; every
               event policy; and exit status 0 after the window is closed.
  plain_http   HTTPS kept where the runtime still sends the request of a navigation cancelled
               in NavigationStarting: every plain-HTTP document request is answered by the
               client itself (the failure page, or an empty refusal), and a plain-HTTP server
               the test runs receives nothing from it.
"""

import argparse
import http.server
import shutil
import sys
import threading
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent))
from standin_runtime import Installation, install  # noqa: E402
from wine_session import wine_session  # noqa: E402


def verdict(c, records, summary):
    """The exit status of a check: its failures with the whole log, or its summary."""
    if c.failures:
        print("log:\n  " + "\n  ".join(records))
        print("\n".join("FAIL " + f for f in c.failures))
        return 1
    print(summary)
    return 0


def run_check(session, exe: Path) -> int:
    result = session.wine([str(exe)], timeout=120)
    sys.stdout.write(result.stdout)
    sys.stderr.write(result.stderr)
    return result.returncode


def local_requests(session, exe: Path) -> int:
    """The check program's verdict, and its one report line for the one failed request."""
    result = session.wine([str(exe)], timeout=120)
    sys.stdout.write(result.stdout)
    sys.stderr.write(result.stderr)
    reports = [l for l in result.stderr.splitlines() if l.startswith("korvinel:")]
    if len(reports) != 1 or not reports[0].startswith("korvinel: error on thread 'request-worker' at ") \
            or not reports[0].endswith(": std::bad_alloc"):
        print(f"FAIL expected one report of the failed request, got: {reports}")
        return 1
    return result.returncode


def fnv1a(data: bytes) -> str:
    value = 0xCBF29CE484222325
    for byte in data:
        value = ((value ^ byte) * 0x100000001B3) & 0xFFFFFFFFFFFFFFFF
    return f"{value:016x}"


class Checker:
    def __init__(self, lines):
        self.lines = lines
        self.failures = []

    def expect(self, condition, what):
        if not condition:
            self.failures.append(what)

    def index(self, line):
        return self.lines.index(line) if line in self.lines else -1

    def has(self, line):
        self.expect(line in self.lines, f"missing record: {line}")

    def starting(self, prefix):
        return [line for line in self.lines if line.startswith(prefix)]

    def in_order(self, records, what):
        positions = [self.index(r) for r in records]
        missing = [r for r, p in zip(records, positions) if p < 0]
        self.expect(not missing, f"{what}: missing {missing}")
        if not missing:
            self.expect(positions == sorted(positions), f"{what}: out of order {records}")


ORIGIN = "http://korvinel.localhost"
PAGE_HEADERS = "Access-Control-Allow-Origin: " + ORIGIN + "\\r\\nContent-Type: "

# (script line, expected response record after "response ") for the local origin and the
# bridge endpoint; PAGE stands for the page's length and hash.
REQUESTS = [
    ("request http://korvinel.localhost/", "GET http://korvinel.localhost/ status=200 reason=OK PAGE headers=" + PAGE_HEADERS + "text/html"),
    ("request http://korvinel.localhost/index.html", "GET http://korvinel.localhost/index.html status=200 reason=OK PAGE headers=" + PAGE_HEADERS + "text/html"),
    ("request http://korvinel.localhost/settings?x=1#top HEAD", "HEAD http://korvinel.localhost/settings?x=1#top status=200 reason=OK PAGE headers=" + PAGE_HEADERS + "text/html"),
    ("request http://korvinel.localhost/logo.svg", "GET http://korvinel.localhost/logo.svg status=200 reason=OK PAGE headers=" + PAGE_HEADERS + "image/svg+xml"),
    ("request http://korvinel.elsewhere/app.js POST", "POST http://korvinel.elsewhere/app.js status=200 reason=OK PAGE headers=" + PAGE_HEADERS + "text/html"),
    ("request http://korvinel-bridge.localhost/plugin%3Awindow%7Cclose OPTIONS", None),
    ("request http://korvinel-bridge.localhost/plugin%3Awindow%7Cclose GET", None),
]

# Sent all at once, each answered on its own: (URL, expected response record after
# "response GET ").
BRIDGE_405 = b"only POST and OPTIONS are allowed"
IN_FLIGHT = [
    ("http://korvinel.localhost/one", "status=200 reason=OK PAGE headers=" + PAGE_HEADERS + "text/html"),
    ("http://korvinel.localhost/two/", "status=200 reason=OK PAGE headers=" + PAGE_HEADERS + "text/html"),
    ("http://korvinel.localhost/logo.svg?v=2", "status=200 reason=OK PAGE headers=" + PAGE_HEADERS + "image/svg+xml"),
    ("http://korvinel-bridge.localhost/plugin%3Aapp%7Cversion",
     f"status=405 reason=Method Not Allowed length={len(BRIDGE_405)} fnv={fnv1a(BRIDGE_405)} headers="),
    ("http://korvinel.localhost/three.html", "status=200 reason=OK PAGE headers=" + PAGE_HEADERS + "text/html"),
    ("http://korvinel.localhost/index.html#x", "status=200 reason=OK PAGE headers=" + PAGE_HEADERS + "text/html"),
]

# Still unanswered when the page asks to close the web view.
CLOSING = "http://korvinel.localhost/closing"

# HTTPS is never given up at the top level: (script line, the record it leaves; "!" and "\u" as
# the stand-in reads them). A server's redirect to plain HTTP is cancelled and the failure page,
# on the local origin, names the https: address that sent it on; the local origin itself may be
# reached over http; a page of the local origin sent straight to plain HTTP stays where it is.
NOT_SECURE_PAGE = (ORIGIN + "/connection-failed.html?message=media.example.test%3A8920%20sent%20"
                   "Korvinel%20to%20an%20address%20that%20is%20not%20secure.%20Korvinel%20connects"
                   "%20only%20over%20HTTPS%3A%20check%20the%20HTTPS%20settings%20of%20your%20"
                   "server%20or%20its%20proxy.&address=https%3A%2F%2Fmedia.example.test%3A8920"
                   "%2Flogin")
DOWNGRADES = [
    ("navigate https://media.example.test:8920/", "navigation https://media.example.test:8920/ handlers=1 cancel=0"),
    ("redirect https://media.example.test:8920/login", "redirect https://media.example.test:8920/login handlers=1 cancel=0"),
    ("redirect http://media.example.test/login", "redirect http://media.example.test/login handlers=1 cancel=1"),
    ("navigate http://korvinel.localhost/", "navigation http://korvinel.localhost/ handlers=1 cancel=0"),
    ("redirect http://korvinel.localhost/settings", "redirect http://korvinel.localhost/settings handlers=1 cancel=0"),
    ("navigate HTTP://Media.Example.Test/", "navigation HTTP://Media.Example.Test/ handlers=1 cancel=1"),
    # Not what the local origin's interception serves.
    ("navigate http://user@korvinel.localhost/", "navigation http://user@korvinel.localhost/ handlers=1 cancel=1"),
    # An address the host cannot read, or whose text is not well-formed, is never let through.
    ("navigate !https://media.example.test/", "navigation !https://media.example.test/ handlers=1 cancel=1"),
    ("redirect https://media.example.test/\\uDC00", "redirect https://media.example.test/\\uDC00 handlers=1 cancel=1"),
]

# Proposed download path -> the path the host leaves in place.
DOWNLOADS = [
    ("\\\\?\\C:\\Users\\me\\Downloads\\report.pdf", "C:\\Users\\me\\Downloads\\report.pdf"),
    ("\\\\?\\UNC\\server\\share\\data.zip", "\\\\server\\share\\data.zip"),
    ("C:\\Users\\me\\Downloads\\plain.txt", "C:\\Users\\me\\Downloads\\plain.txt"),
]


def install_program(args, session, work: Path) -> Installation:
    """The client in a fresh folder of its own, and the stand-in installed where the runtime's
    installer puts it."""
    shutil.rmtree(work, ignore_errors=True)
    work.mkdir(parents=True)
    shutil.copy(args.build_win / "host" / "korvinel.exe", work)
    installed = Installation("stable", "machine", "145.0.3800.47")
    install(str(args.prefix), str(args.build_win / "tests" / "win32" / "standin" / "EmbeddedBrowserWebView.dll"),
            [installed], run=lambda a: session.wine(a, timeout=120))
    return installed


def startup(args, session) -> int:
    work = args.work
    installed = install_program(args, session, work)
    log = work / "log.txt"
    script = work / "script.txt"
    lines = [r for r, _ in REQUESTS]
    lines += ["requests " + " ".join(url for url, _ in IN_FLIGHT)]
    lines += ["request " + NOT_SECURE_PAGE]
    lines += [line for line, _ in DOWNGRADES]
    lines += ["navigate https://media.example.test/home", "navigate not a url at all",
              "newwindow https://media.example.test/popup"]
    lines += [f"download {proposed}" for proposed, _ in DOWNLOADS]
    lines += ["focus got", "focus lost", "droptarget", "frame", "fullscreen 1", "fullscreen 0",
              "theme dark", "theme light", "closerequest " + CLOSING, "fullscreen 1", "close"]
    script.write_text("\n".join(lines) + "\n")

    # Start from the light theme whatever an earlier run left behind.
    themed = session.wine(["reg", "add", r"HKCU\Software\Microsoft\Windows\CurrentVersion\Themes\Personalize",
                           "/v", "AppsUseLightTheme", "/t", "REG_DWORD", "/d", "1", "/f"], timeout=120)
    if themed.returncode != 0:
        print("cannot set the light theme: " + themed.stderr)
        return 1
    result = session.wine([str(work / "korvinel.exe")], timeout=180,
                          extra_env={"KORVINEL_STANDIN_LOG": str(log),
                                     "KORVINEL_STANDIN_SCRIPT": str(script)})
    records = log.read_text(encoding="utf-8").splitlines() if log.exists() else []
    c = Checker(records)
    c.expect(result.returncode == 0, f"exit status {result.returncode}, stderr: {result.stderr.strip()}")

    # Environment and options.
    environment = c.starting("create environment ")
    c.expect(len(environment) == 1 and environment[0].endswith(" apartment=sta")
             and "check-running=1 runtime-type=0 " in environment[0]
             and environment[0].split(" user-data=")[1].split(" ")[0].endswith("\\AppData\\Local\\com.korvinel.client"),
             f"environment created once, in a single-threaded apartment, with the profile folder: {environment}")
    c.expect(c.starting("runtime ") == ["runtime " + installed.dll()],
             f"the installed runtime's DLL is loaded by its full path: {c.starting('runtime ')}")
    c.expect(c.starting("can-unload ") == ["can-unload no"],
             f"asked once whether it may be freed, and kept: {c.starting('can-unload ')}")
    for option in [
        "AdditionalBrowserArguments --disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection --autoplay-policy=no-user-gesture-required",
        "TargetCompatibleBrowserVersion 145.0.3800.47", "AllowSingleSignOnUsingOSPrimaryAccount 0",
        "ExclusiveUserDataFolderAccess 0", "IsCustomCrashReportingEnabled 0", "CustomSchemeRegistrations 0",
        "EnableTrackingPrevention 1", "AreBrowserExtensionsEnabled 0", "ChannelSearchKind 0",
        "ReleaseChannels 15", "ScrollBarStyle 0"]:
        c.has("option " + option)
    language = c.starting("option Language ")
    c.expect(len(language) == 1 and len(language[0].split(" ", 2)[2]) >= 2, f"a language is given: {language}")
    c.expect(not c.starting("option-interface "), "every options interface answers")

    # Creation order: steps 6 to 12.
    c.in_order([
        "environment-completed", "create controller-options", "controller-options IsInPrivateModeEnabled 0",
        "create controller parent=KorvinelWebViewContainer parent-children-before=0 private=0",
        "controller-completed", "profile PreferredColorScheme 1", "get Settings",
        "setting IsStatusBarEnabled 0", "setting AreDefaultContextMenusEnabled 1", "setting IsZoomControlEnabled 0",
        "setting AreDevToolsEnabled 0", "setting IsScriptEnabled 1", "setting IsGeneralAutofillEnabled 1",
        "setting IsPinchZoomEnabled 0", "setting IsSwipeNavigationEnabled 0",
        "setting IsNonClientRegionSupportEnabled 1",
        "add WindowCloseRequested", "add NavigationStarting", "add NewWindowRequested", "add DownloadStarting",
        "add WebResourceRequested", "filter http://* context=1 sources=ffffffff",
        "filter http://korvinel.* context=0 sources=ffffffff",
        "navigate " + ORIGIN + "/", "controller IsVisible 1", "controller MoveFocus 0",
        "controller AllowExternalDrop 0", "add GotFocus", "add LostFocus", "add ContainsFullScreenElementChanged",
    ], "creation sequence")
    settings = c.starting("setting ")
    c.expect(len(settings) == 9, f"nine settings, no user agent and no accelerator keys: {settings}")
    bounds = c.starting("controller Bounds ")
    c.expect(bool(bounds) and bounds[0] == "controller Bounds 0,0,1280,820 container-client=1280x820",
             f"the controller fills the container: {bounds[:1]}")
    c.expect(c.index(bounds[0] if bounds else "") < c.index("controller IsVisible 1"), "sized before shown")
    scripts = c.starting("script ")
    c.expect(len(scripts) >= 4 and c.index(scripts[-1]) < c.index("navigate " + ORIGIN + "/"),
             f"the page scripts are added before the first navigation: {len(scripts)}")
    c.expect(c.index("filter http://korvinel-bridge.localhost/* context=0 sources=ffffffff")
             < c.index("navigate " + ORIGIN + "/"), "the bridge endpoint is intercepted before the first navigation")

    # The local origin's answers.
    page = (args.source / "src" / "index.html").read_bytes()
    page_text = f"length={len(page)} fnv={fnv1a(page)}"
    for _, expected in REQUESTS:
        if expected:
            c.has("response " + expected.replace("PAGE", page_text))
    options = c.starting("response OPTIONS http://korvinel-bridge.localhost/")
    c.expect(len(options) == 1 and " status=200 " in options[0] and "Access-Control-Allow-Origin: *" in options[0],
             f"the endpoint answers OPTIONS with 200 for any origin: {options}")
    refused = c.starting("response GET http://korvinel-bridge.localhost/plugin%3Awindow")
    c.expect(len(refused) == 1 and " status=405 " in refused[0]
             and f"length={len(BRIDGE_405)} fnv={fnv1a(BRIDGE_405)}" in refused[0],
             f"the endpoint refuses GET with 405: {refused}")

    # Every answer is made off this thread and handed back on it: the handler takes a deferral
    # and returns, and the deferral is completed later, on the user-interface thread; no object
    # of the runtime is ever touched from another thread.
    answers = c.starting("answer ")
    # Besides the table and the requests in flight: the failure page and the closing request.
    c.expect(len(answers) == len(REQUESTS) + len(IN_FLIGHT) + 2,
             f"every intercepted request is answered once: {len(answers)}")
    late = [a for a in answers if not a.endswith(" via=deferral after-return=1 thread=ui")]
    c.expect(not late, f"answered through a deferral, after the handler returned, on the UI thread: {late}")
    c.expect(not c.starting("wrong-thread "), f"runtime objects touched off the UI thread: {c.starting('wrong-thread ')}")

    # Several requests in flight at once, each answered correctly.
    held = c.starting("in-flight count=")
    c.expect(held == [f"in-flight count={len(IN_FLIGHT)} answered-before-return=0 queued-while-held=1"],
             f"all requests out before any answer, and an answer posted by another thread meanwhile: {held}")
    for url, expected in IN_FLIGHT:
        # The endpoint's header lines are the endpoint's own business, checked in its tests.
        wanted = f"response GET {url} " + expected.replace("PAGE", page_text)
        c.expect(len([r for r in records if r.startswith(wanted)]) == 1, f"missing record: {wanted}")
    done = c.index(f"in-flight-done answered={len(IN_FLIGHT)}")
    c.expect(held and done > c.index(held[0]), "the requests in flight are all answered after the hold")

    # Event policies.
    c.has("navigation https://media.example.test/home handlers=1 cancel=0")
    c.has("navigation not a url at all handlers=1 cancel=0")
    for _, record in DOWNGRADES:
        c.has(record)
    # The failure page is the built-in one, served from the local origin like the connection page.
    failed_page = (args.source / "src" / "connection-failed.html").read_bytes()
    c.has(f"response GET {NOT_SECURE_PAGE} status=200 reason=OK length={len(failed_page)} "
          f"fnv={fnv1a(failed_page)} headers={PAGE_HEADERS}text/html")
    # The refused redirect's failure page is loaded in its place, and nothing else is: the
    # local origin's page sent straight to plain HTTP stays.
    shown = [r for r in c.starting("navigate ") if "connection-failed.html" in r]
    c.expect(shown == ["navigate " + NOT_SECURE_PAGE],
             f"the failure page for the refused redirect, once: {shown}")
    c.in_order(["navigate " + NOT_SECURE_PAGE, DOWNGRADES[2][1]],
               "the failure page is asked for while the redirect is refused")
    c.has("newwindow https://media.example.test/popup handlers=1 handled=1 window=none toplevel-windows=1")
    for _, result_path in DOWNLOADS:
        c.has(f"download handlers=1 path={result_path} handled=1 cancel=0")
    c.has("focus got handlers=1")
    c.has("focus lost handlers=1")
    c.has("droptarget engine-window=registered")
    frames = c.starting("frame ")
    entered = c.starting("fullscreen 1 ")
    left = c.starting("fullscreen 0 ")
    c.expect(len(entered) == 2 and len(left) == 1 and len(frames) == 1, "full-screen records")
    if len(entered) == 2 and len(left) == 1 and len(frames) == 1:
        fields = dict(f.split("=") for f in entered[0].split()[2:])
        c.expect(fields["handlers"] == "1" and fields["caption"] == "0" and fields["window"] == fields["monitor"],
                 f"full screen covers the window's monitor without frame: {entered[0]}")
        before = dict(f.split("=") for f in frames[0].split()[1:])
        after = dict(f.split("=") for f in left[0].split()[2:])
        c.expect(after["caption"] == "1" and after["window"] == before["window"],
                 f"leaving full screen restores the window: {frames[0]} / {left[0]}")
        late = dict(f.split("=") for f in entered[1].split()[2:])
        c.expect(late["handlers"] == "0" and late["caption"] == "1", "no full screen once the web view is gone")
    # Each theme change reaches the web view before the script goes on.
    for theme, scheme in (("dark", 2), ("light", 1)):
        at = c.index("theme " + theme)
        c.expect(at > 0 and records[at - 1] == f"profile PreferredColorScheme {scheme}",
                 f"the {theme} theme sets the colour scheme {scheme}")
    # Every handler goes, in the order it was added, before the controller closes.
    c.in_order(["remove WindowCloseRequested", "remove NavigationStarting", "remove NewWindowRequested",
                "remove DownloadStarting", "remove WebResourceRequested", "remove GotFocus",
                "remove LostFocus", "remove ContainsFullScreenElementChanged", "controller Close",
                "closerequest handlers=1 container=gone main=KorvinelWindow",
                f"response GET {CLOSING} none", f"answer GET {CLOSING} via=deferral after-return=1 thread=ui"],
               "a page's close request, with a request in flight that then completes without an answer")
    c.expect(not any("unknown-token" in r for r in records), "every removed token was the registered one")
    c.expect(records[-1:] == ["close"], "the script ran to its end")

    return verdict(c, records, f"{len(records)} records checked")


class PlainServer:
    """A plain-HTTP server on the loopback that answers everything and notes each path asked."""

    def __init__(self):
        paths = self.paths = []

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                paths.append(self.path)
                body = b"plain"
                self.send_response(200)
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            def log_message(self, *_):
                pass

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.port = self.server.server_address[1]
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)

    def __enter__(self):
        self.thread.start()
        return self

    def __exit__(self, *_):
        self.server.shutdown()
        self.server.server_close()


EMPTY_FNV = fnv1a(b"")
REFUSED = f"interception status=403 reason=Forbidden length=0 fnv={EMPTY_FNV} headers=Cache-Control: no-store"


def plain_http(args, session) -> int:
    work = args.work.parent / "plain_http"
    install_program(args, session, work)
    index = (args.source / "src" / "index.html").read_bytes()
    failed_page = (args.source / "src" / "connection-failed.html").read_bytes()
    page_headers = PAGE_HEADERS + "text/html"
    index_loaded = f"interception status=200 reason=OK length={len(index)} fnv={fnv1a(index)} headers={page_headers}"
    failure_loaded = (f"interception status=200 reason=OK length={len(failed_page)} fnv={fnv1a(failed_page)} "
                      f"headers={page_headers}")
    with PlainServer() as server:
        plain = f"http://127.0.0.1:{server.port}"
        # (what, script lines, the navigation's first step and whether the host cancelled it,
        # the "outcome" record it ends with). The navigations run in this order; the page shown
        # before each is the local origin's, unless the row itself starts from a server's.
        cases = [
            ("the local origin's own pages load through the new filter",
             [f"open {ORIGIN}/"], f"open {ORIGIN}/ handlers=1 cancel=0",
             f"outcome {ORIGIN}/ {index_loaded}"),
            ("a server's redirect to plain HTTP: the failure page naming the https: address",
             ["navigate https://media.example.test:8920/", "redirect https://media.example.test:8920/login",
              f"follow {plain}/downgraded"],
             f"follow {plain}/downgraded handlers=1 cancel=1", f"outcome {NOT_SECURE_PAGE} {failure_loaded}"),
            ("a redirect to the local origin's host with user information is refused",
             ["navigate https://media.example.test:8920/", "redirect https://media.example.test:8920/login",
              "follow http://user@korvinel.localhost/"],
             "follow http://user@korvinel.localhost/ handlers=1 cancel=1", f"outcome {NOT_SECURE_PAGE} {failure_loaded}"),
            ("the local origin's page sent straight to plain HTTP: nothing to name, an empty refusal",
             [f"open {plain}/direct"], f"open {plain}/direct handlers=1 cancel=1", f"outcome {plain}/direct {REFUSED}"),
            ("user information before the local origin's host",
             ["open http://user@korvinel.localhost/"], "open http://user@korvinel.localhost/ handlers=1 cancel=1",
             f"outcome http://user@korvinel.localhost/ {REFUSED}"),
            # Refused at the top level; its request is one the interception answers all the same,
            # with the page store's page.
            ("the local origin's host on another port",
             [f"open http://korvinel.localhost:{server.port}/other-port"],
             f"open http://korvinel.localhost:{server.port}/other-port handlers=1 cancel=1",
             f"outcome http://korvinel.localhost:{server.port}/other-port {index_loaded}"),
            ("an address whose text the host cannot read",
             [f"open !{plain}/unreadable"], f"open !{plain}/unreadable handlers=1 cancel=1",
             f"outcome !{plain}/unreadable {REFUSED}"),
            ("an address that is not well-formed UTF-16",
             [f"open {plain}/bad\\uD800"], f"open {plain}/bad\\uD800 handlers=1 cancel=1",
             f"outcome {plain}/bad\\uD800 {REFUSED}"),
            ("an address the host cannot read, though the local origin's",
             [f"open !{ORIGIN}/"], f"open !{ORIGIN}/ handlers=1 cancel=1", f"outcome !{ORIGIN}/ {REFUSED}"),
        ]
        script = work / "script.txt"
        lines = [line for _, steps, _, _ in cases for line in steps]
        # The stand-in's way to the network works: an image of the page over plain HTTP is no
        # document, so no filter takes it and it reaches the server.
        lines += [f"image {plain}/picture.png", "close"]
        script.write_text("\n".join(lines) + "\n")
        log = work / "log.txt"
        result = session.wine([str(work / "korvinel.exe")], timeout=180,
                              extra_env={"KORVINEL_STANDIN_LOG": str(log),
                                         "KORVINEL_STANDIN_SCRIPT": str(script),
                                         "KORVINEL_STANDIN_SEND_CANCELLED": "1"})
        records = log.read_text(encoding="utf-8").splitlines() if log.exists() else []
        c = Checker(records)
        c.expect(result.returncode == 0, f"exit status {result.returncode}, stderr: {result.stderr.strip()}")
        c.in_order(["add NavigationStarting", "add WebResourceRequested",
                    "filter http://* context=1 sources=ffffffff",
                    "filter http://korvinel.* context=0 sources=ffffffff", "navigate " + ORIGIN + "/"],
                   "plain-HTTP documents are filtered before the first navigation")
        outcomes = c.starting("outcome ")
        c.expect(len(outcomes) == len(cases), f"one outcome for each case: {outcomes}")
        for (what, _, first, expected), got in zip(cases, outcomes):
            c.expect(first in records, f"{what}: missing {first}")
            c.expect(got == expected, f"{what}:\n    expected {expected}\n    got      {got}")
        # The refused redirect's failure page is also what the host itself asks for.
        c.has("navigate " + NOT_SECURE_PAGE)
        c.has(f"image {plain}/picture.png network status=200")
        c.expect(server.paths == ["/picture.png"],
                 f"the plain server got the image and nothing else: {server.paths}")
        c.expect(not c.starting("wrong-thread "), f"runtime objects touched off the UI thread: {c.starting('wrong-thread ')}")
        c.expect(not c.starting("handler-failed"), "every handler succeeded")
        c.expect(records[-1:] == ["close"], "the script ran to its end")
    return verdict(c, records, f"{len(cases)} navigations checked, {len(records)} records")


def main() -> int:
    parser = argparse.ArgumentParser()
    parser.add_argument("check", choices=["slots", "drop_target", "local_requests", "startup", "plain_http"])
    parser.add_argument("--build-win", type=Path, required=True)
    parser.add_argument("--prefix", type=Path, required=True)
    parser.add_argument("--work", type=Path, required=True)
    parser.add_argument("--source", type=Path, required=True)
    args = parser.parse_args()
    for name in ("build_win", "prefix", "work", "source"):
        setattr(args, name, getattr(args, name).resolve())
    standin = args.build_win / "tests" / "win32" / "standin"
    with wine_session(str(args.prefix)) as session:
        if args.check == "slots":
            return run_check(session, standin / "korvinel_slots_test.exe")
        if args.check == "drop_target":
            return run_check(session, standin / "korvinel_drop_target_test.exe")
        if args.check == "local_requests":
            return local_requests(session, standin / "korvinel_local_requests_test.exe")
        if args.check == "plain_http":
            return plain_http(args, session)
        return startup(args, session)


if __name__ == "__main__":
    sys.exit(main())
