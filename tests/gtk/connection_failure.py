"""The client's own page for a server it cannot reach or does not trust, end to end: the real
binary under Xvfb, driven with xdotool, with what the page says read off the screen (tesseract),
and a stalled server in the test harness, whose navigation limit is shortened for the test.
Usage: connection_failure.py CASE KORVINEL_BINARY HARNESS_BINARY"""

import http.server
import re
import socket
import subprocess
import threading
import time

from e2e import GREEN, Session, near
from e2e_support import (SERVER_PAGE, Certificates, Failure, Harness, Profile, Server, act_until,
                         base_env, check, main, page_layout, send_body, wait_for, wait_until)
from common.socks import Socks5Proxy  # noqa: E402  (e2e_support puts tests/ on the path)

HEADING = "Couldn't connect to your server"
CONNECTION_PAGE = "Before you connect"  # words the error page does not hold


def free_port():
    """A loopback port that nothing listens on (the test's own processes aside)."""
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def words(text):
    """Text as lower-case words of letters and digits, so that OCR's punctuation slips don't
    count: "Couldn't connect" -> "couldn t connect"."""
    return " ".join(re.findall(r"[a-z0-9]+", text.lower()))


class Screen:
    """What the window shows, read by OCR: its words, and where a phrase stands."""

    def __init__(self, session, name):
        crop = session.shot(name)
        # Light text on dark and on violet: grey, inverted, doubled and made black on white,
        # tesseract reads both.
        ready = crop.with_name(crop.stem + "-ocr.png")
        subprocess.run(["convert", str(crop), "-colorspace", "Gray", "-negate", "-resize", "200%",
                        "-threshold", "55%", str(ready)], check=True)
        tsv = subprocess.run(["tesseract", str(ready), "-", "--psm", "3", "tsv"],
                             capture_output=True, text=True, check=True).stdout
        self.boxes = []  # (word, centre x, centre y) in window coordinates, reading order
        for row in tsv.splitlines()[1:]:
            f = row.split("\t")
            if len(f) == 12 and f[11].strip():
                left, top, width, height = (int(v) / 2 for v in f[6:10])
                self.boxes.append((f[11].strip(), left + width / 2, top + height / 2))
        self.text = words(" ".join(w for w, _, _ in self.boxes))

    def shows(self, phrase):
        return words(phrase) in self.text

    def where(self, phrase):
        """The centre of the phrase's words on the screen, or None."""
        wanted = words(phrase).split()
        found = [(words(w), x, y) for w, x, y in self.boxes]
        found = [(w, x, y) for w, x, y in found if w]
        for i in range(len(found) - len(wanted) + 1):
            if [w for w, _, _ in found[i:i + len(wanted)]] == wanted:
                xs = [x for _, x, _ in found[i:i + len(wanted)]]
                return round(sum(xs) / len(xs)), round(found[i][2])
        return None


def wait_screen(session, what, phrases, timeout=40):
    """Until every phrase is on the screen; the last reading is kept in the failure."""
    seen = {}

    def showing():
        session.shots += 1
        screen = Screen(session, f"{what.replace(' ', '-')}-{session.shots}")
        seen["text"] = screen.text
        return screen if all(screen.shows(p) for p in phrases) else None

    try:
        return wait_until(showing, timeout, what)
    except Failure as failure:
        raise Failure(f"{failure}; the screen read: {seen.get('text', '')[:600]!r}") from None


def press(session, phrase, done, what):
    """Clicks the words `phrase` where the screen shows them, again while `done` is not true."""
    def click():
        point = Screen(session, "before-" + words(phrase).replace(" ", "-")).where(phrase)
        if point is None and done():
            return  # the last click took effect after all, later than it was waited for
        check(point is not None, f"{phrase!r} is not on the screen")
        session.display.click(*session.at(point))
    act_until(click, done, 8, 40, what)


class HarnessWindow:
    """The test harness's window on the display, looked at as a Session looks at the client's."""

    shot = Session.shot

    def __init__(self, ctx):
        self.ctx, self.display, self.shots = ctx, ctx["display"], 0
        window = wait_until(lambda: (self.display.windows() or [None])[0], 20, "the window")
        self.geometry = self.display.geometry(window)


class Closer:
    """A TCP port that takes each connection and closes it at once, before any TLS."""

    def __init__(self, port):
        self.socket = socket.create_server(("127.0.0.1", port))
        threading.Thread(target=self.serve, daemon=True).start()

    def serve(self):
        while True:
            try:
                connection, _ = self.socket.accept()
            except OSError:
                return
            connection.close()

    def close(self):
        self.socket.shutdown(socket.SHUT_RDWR)  # wakes the accept, which holds the port
        self.socket.close()



def downgrade_to(plain):
    """A server's answer that sends the client on to the plain-HTTP server's login page."""

    def downgrade(request):
        request.send_response(302)
        request.send_header("Location", f"http://127.0.0.1:{plain.port}/login")
        request.send_header("Content-Length", "0")
        request.end_headers()
        return True

    return downgrade

def case_failures(ctx):
    """Each way a server can be out of reach, typed on the connection page of one run: the page
    says which, with the host; "Change server", or Alt+Left, returns to the connection page with
    the address pre-filled; nothing ever reaches the untrusted server."""
    d, profile = ctx["display"], Profile(ctx["work"])
    certs, layout = Certificates(ctx["work"]), page_layout(ctx["harness"], d, profile)
    untrusted = Server(certs)  # its authority is not trusted by this client
    refused = free_port()
    rows = [
        # (what, address typed, sentence on the page, how the page is left)
        ("refused port", f"https://127.0.0.1:{refused}/",
         f"Nothing answered at 127.0.0.1:{refused}. Check that your Korvinel server is running "
         "and that this device can reach it.", "Change server"),
        ("untrusted certificate", untrusted.url,
         f"127.0.0.1:{untrusted.port} did not present a certificate that this device trusts. "
         "Korvinel connects only to servers with a trusted HTTPS certificate.", "alt+Left"),
        ("unresolvable name", "https://korvinel-nas.invalid:8920/",
         "korvinel-nas.invalid:8920 could not be found. Check the address, or connect this "
         "device to your private network first.", "Change server"),
    ]
    s = Session(ctx, profile)  # trusts only the system's authorities
    s.wait_page(layout)
    for what, address, sentence, leave in rows:
        s.connect(layout, address)
        screen = wait_screen(s, what, [HEADING, sentence, "Try again", "Change server"])
        check(screen.where("Try again") and screen.where("Change server"),
              f"{what}: the buttons are not where OCR can find them")
        back = lambda: Screen(s, "left").shows(CONNECTION_PAGE)  # noqa: E731
        if leave == "Change server":
            press(s, "Change server", back, f"{what}: Change server to show the connection page")
        else:
            act_until(lambda: d.key(leave), back, 8, 40,
                      f"{what}: {leave} to return to the connection page")
        s.wait_page(layout)
        # Pre-filled as on every start.
        wait_screen(s, f"{what}: the address pre-filled", [CONNECTION_PAGE, address], 20)
    check(untrusted.log == [], f"the untrusted server was reached: {untrusted.log}")
    s.close()
    untrusted.close()


class PlainServer:
    """Plain HTTP on loopback that logs every request it gets; none should ever come."""

    def __init__(self):
        self.log = []
        log = self.log

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                log.append(self.path)
                self.send_error(404)

            def log_message(self, *args):
                pass

        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.port = self.httpd.server_address[1]
        threading.Thread(target=self.httpd.serve_forever, daemon=True).start()

    def close(self):
        self.httpd.shutdown()
        self.httpd.server_close()


def case_named(ctx):
    """Each certificate, TLS, proxy and downgrade failure named for what it is, typed on the
    connection page: the page says which, with the host (or the proxy); Alt+Left returns to the
    connection page. A redirect to plain HTTP is never followed, also when the engine's rule
    cannot be stored: the plain server receives no request, and "Try again" asks the HTTPS
    server again. The test authority is trusted, so each certificate fails for its own fault
    only. Each row names the run it needs (its profile and environment): a client of its own
    for each run."""
    d, profile = ctx["display"], Profile(ctx["work"])
    certs, layout = Certificates(ctx["work"]), page_layout(ctx["harness"], d, profile)
    plain = PlainServer()

    redirecting = Server(certs, answer=downgrade_to(plain))
    asking = Server(certs, client_certificate="required")
    offering = Server(certs, client_certificate="offered")  # TLS 1.3, goes on without one
    renamed = Server(certs, host="127.0.0.2")  # its certificate is for 127.0.0.1 and localhost
    expired = Server(certs, certificate=certs.expired())
    wrong_port = PlainServer()  # https:// typed with the server's plain-HTTP port
    socks = Socks5Proxy()
    down, proxy = free_port(), free_port()
    locked = Profile(ctx["work"], "locked-home")  # its cache folder read-only
    runs = {
        "direct": {"profile": profile},
        # Through a proxy on a closed port, loopback excepted; it takes the HTTPS rule the first
        # run compiled from the profile's cache.
        "HTTP proxy down": {"profile": profile,
                            "extra_env": {"https_proxy": f"http://127.0.0.1:{proxy}/",
                                          "no_proxy": "127.0.0.1,127.0.0.2"}},
        # Loopback too goes through the proxy.
        "SOCKS5 proxy": {"profile": profile, "extra_env": {"https_proxy": socks.url}},
        "SOCKS5 proxy down": {"profile": profile,
                              "extra_env": {"https_proxy": f"socks5://127.0.0.1:{proxy}"}},
        "cache read-only": {"profile": locked, "read_only": [locked.cache]},
    }
    not_secure = ("127.0.0.1:{} sent Korvinel to an address that is not secure. Korvinel "
                  "connects only over HTTPS: check the HTTPS settings of your server or its proxy.")
    nothing_answered = (f"Nothing answered at 127.0.0.1:{down}. Check that your Korvinel server "
                        "is running and that this device can reach it.")
    proxy_down = (f"The proxy server 127.0.0.1:{proxy} did not answer. Check this device's "
                  "proxy settings.")
    # With TLS 1.3 how such a server's refusal reaches the client is a matter of timing: the
    # same server, several times in a row, named the same every time.
    asked = [(f"client certificate asked for, {n} of 4", "direct", asking.url,
              f"127.0.0.1:{asking.port} asks this device for a client certificate, which "
              "Korvinel does not send.") for n in range(1, 5)]
    rows = [
        # (what, run, address typed, sentence on the page; None: the server's page loads)
        ("redirect to plain HTTP", "direct", redirecting.url, not_secure.format(redirecting.port)),
        *asked,
        ("certificate for another name", "direct", renamed.url,
         f"127.0.0.2:{renamed.port} presented a certificate issued for a different name. Connect "
         "with the name on its certificate, or fix the server's certificate."),
        ("expired certificate", "direct", expired.url,
         f"127.0.0.1:{expired.port} presented a certificate that has expired or is not yet "
         "valid. Check the server's certificate and this device's date and time."),
        ("https: on the plain-HTTP port", "direct", f"https://127.0.0.1:{wrong_port.port}/",
         f"127.0.0.1:{wrong_port.port} did not complete a secure connection. Check that the "
         "address names the server's HTTPS port and that the server offers a current version "
         "of TLS."),
        # Last of its run: the next is typed on a new client's page, not on the one Alt+Left
        # brought back from the server's page.
        ("client certificate offered, not required", "direct", offering.url, None),
        ("HTTP proxy on a closed port", "HTTP proxy down", "https://korvinel-nas.test:8920/",
         proxy_down),
        ("redirect to plain HTTP, the rule from the cache", "HTTP proxy down", redirecting.url,
         not_secure.format(redirecting.port)),
        ("SOCKS5 proxy, the server down", "SOCKS5 proxy", f"https://127.0.0.1:{down}/",
         nothing_answered),
        ("SOCKS5 proxy down", "SOCKS5 proxy down", f"https://127.0.0.1:{down}/", proxy_down),
        ("redirect to plain HTTP, the rule's cache folder read-only", "cache read-only",
         redirecting.url, not_secure.format(redirecting.port)),
    ]
    s, run, errors, saved = None, None, {}, {}
    for what, row_run, address, sentence in rows:
        if row_run != run:
            if s:
                errors[run] = s.close()
            run = row_run
            options = dict(runs[run])
            home = options.pop("profile")
            s = Session(ctx, home, certs, **options)
            s.wait_page(layout)
            if home.home in saved:
                wait_screen(s, f"{run}: the address pre-filled", [CONNECTION_PAGE,
                                                                  saved[home.home]], 20)
        saved[runs[run]["profile"].home] = address
        s.connect(layout, address)
        if sentence is None:
            s.wait_colour(GREEN, f"{what}: the server's page")
            s.go_back(layout)
        else:
            wait_screen(s, what, [HEADING, sentence, "Try again", "Change server"])
            if what.startswith("redirect to plain HTTP") and run != "HTTP proxy down":
                before = len(redirecting.paths())
                press(s, "Try again", lambda: len(redirecting.paths()) > before,
                      f"{what}: Try again to ask the HTTPS server again")
                wait_screen(s, f"{what}: refused again", [HEADING, sentence])
            back = lambda: Screen(s, "left").shows(CONNECTION_PAGE)  # noqa: E731
            act_until(lambda: d.key("alt+Left"), back, 8, 40,
                      f"{what}: Alt+Left to return to the connection page")
            s.wait_page(layout)
        # The page fills in the saved address once it has read it; the next row's address is
        # typed over it only then.
        wait_screen(s, f"{what}: the address pre-filled", [CONNECTION_PAGE, address], 20)
    errors[run] = s.close()
    check(plain.log == [], f"the plain HTTP server was reached: {plain.log}")
    check(redirecting.paths() and set(redirecting.paths()) == {"/"},
          f"the HTTPS server saw {redirecting.log}")
    for server in (asking, renamed, expired):
        check(server.log == [], f"a server whose TLS failed was reached: {server.log}")
    check(offering.paths() == ["/"], f"the server offering client authentication saw {offering.log}")
    check(("127.0.0.1", down) in socks.log, f"the SOCKS5 proxy was asked for {socks.log}")
    # Said once, and the run went on safely.
    said = "the rule that keeps pages on HTTPS could not be compiled"
    check(errors["cache read-only"].count(said) == 1,
          f"with the cache read-only the client said: {errors['cache read-only']!r}")
    check(said not in errors["direct"], f"the client said: {errors['direct']!r}")
    for server in (redirecting, asking, offering, renamed, expired):
        server.close()
    for server in (plain, wrong_port, socks):
        server.close()


def case_before_rule(ctx):
    """A navigation to plain HTTP before the engine's rule is in place (held back through the
    harness, as on a slow machine): refused by the navigation policy, whether the page goes
    there itself or a server redirects it; the plain server gets nothing, and the redirect
    shows the failure page naming the HTTPS server."""
    d, profile = ctx["display"], Profile(ctx["work"])
    certs, plain = Certificates(ctx["work"]), PlainServer()

    redirecting = Server(certs, answer=downgrade_to(plain))
    env = base_env(d, profile, {"KORVINEL_HARNESS_RULE_DELAY_MS": "600000"})
    h = Harness(ctx["harness"], env, certs)
    check(h.command("wait-load") == "loaded korvinel://localhost/", "no connection page")
    # Straight to plain HTTP from the connection page: nothing to name, the page stays.
    h.eval("location.assign('http://127.0.0.1:%d/direct'); return 0" % plain.port)
    # Then a server's redirect to plain HTTP.
    h.eval("location.assign(%r); return 0" % redirecting.url)
    page = "loaded korvinel://localhost/connection-failed.html?"
    loads = [h.command("wait-load", timeout=60)]
    while not loads[-1].startswith(page) and len(loads) < 4:
        loads.append(h.command("wait-load", timeout=60))
    check(loads[-1].startswith(page), f"after the redirect: {loads}")
    sentence = ("127.0.0.1:{} sent Korvinel to an address that is not secure. Korvinel "
                "connects only over HTTPS: check the HTTPS settings of your server or its "
                "proxy.").format(redirecting.port)
    text = h.eval("return document.getElementById('failure-message').textContent")
    check(text == sentence, f"the page says {text!r}")
    wait_screen(HarnessWindow(ctx), "refused before the rule", [HEADING, sentence])
    check(plain.log == [], f"the plain HTTP server was reached: {plain.log}")
    check(redirecting.paths() == ["/"], f"the HTTPS server saw {redirecting.log}")
    h.close()
    redirecting.close()
    plain.close()


def case_reload(ctx):
    """F5 on the server's page once the server is gone: the failure page takes the page's place
    in the history, so one Alt+Left leads to the connection page as it did before; forward again,
    "Try again" once the server is back shows its page in that same place."""
    d, profile = ctx["display"], Profile(ctx["work"])
    certs, layout = Certificates(ctx["work"]), page_layout(ctx["harness"], d, profile)
    # The server's page holds a frame of plain HTTP: a sub-frame is not the top level, so the
    # page stays (the engine itself loads nothing insecure into a secure page).
    plain = PlainServer()
    framed = SERVER_PAGE.replace(
        b"</body>", f'<iframe src="http://127.0.0.1:{plain.port}/frame"></iframe></body>'.encode())

    def page(request):
        if request.path != "/":
            return False
        send_body(request, framed, "text/html; charset=utf-8")
        return True

    server = Server(certs, answer=page)
    port = server.port
    s = Session(ctx, profile, certs)
    s.wait_page(layout)
    s.connect(layout, server.url)
    s.wait_colour(GREEN, "the server's page")
    time.sleep(2)  # long enough for a failure page to have come
    s.wait_colour(GREEN, "the server's page, its plain HTTP frame left to the engine")
    check(not Screen(s, "framed").shows(HEADING), "a sub-frame brought the failure page")
    server.close()
    down = f"Nothing answered at 127.0.0.1:{port}."
    act_until(lambda: d.key("F5"), lambda: Screen(s, "reloaded").shows(down), 10, 60,
              "F5 to show the failure page")
    wait_screen(s, "the server gone", [HEADING, down])
    one_alt_left(s, down, "the connection page after one Alt+Left from the failed reload")
    s.wait_page(layout)
    act_until(lambda: d.key("alt+Right"), lambda: Screen(s, "forward").shows(down), 8, 40,
              "Alt+Right to the failure page again")
    server = Server(certs, answer=page, port=port)
    press(s, "Try again", lambda: "/" in server.paths(), "Try again once the server is back")
    s.wait_colour(GREEN, "the server's page after Try again")
    one_alt_left(s, None, "the connection page after one Alt+Left from the server's page")
    s.close()
    server.close()
    plain.close()


def one_alt_left(s, leaving, what):
    """Alt+Left pressed once, and again only while the screen still shows what it left (the
    phrase `leaving`, or the server's green page), as a key lost on a loaded machine: the
    connection page must be what comes, and no other page on the way."""
    def shown():
        if leaving is None:
            return "left" if not near(s.centre_colour(), GREEN) else None
        return "left" if not Screen(s, "still").shows(leaving) else None

    for _ in range(4):
        s.display.key("alt+Left")
        if wait_for(shown, 10):
            break
    else:
        raise Failure(f"{what}: Alt+Left did not leave the page")
    screen = wait_screen(s, what, [CONNECTION_PAGE])
    check(not screen.shows(HEADING), f"{what}: the failure page is still shown")


def case_try_again(ctx):
    """"Try again" while the server is still out of reach shows the page anew in place of the
    old one; once the server is up it shows the server's page, and Alt+Left from there leads
    back to the connection page: no error page is left in the history."""
    d, profile = ctx["display"], Profile(ctx["work"])
    certs, layout = Certificates(ctx["work"]), page_layout(ctx["harness"], d, profile)
    port = free_port()
    s = Session(ctx, profile, certs)
    s.wait_page(layout)
    s.connect(layout, f"https://127.0.0.1:{port}/")
    down = f"Nothing answered at 127.0.0.1:{port}."
    wait_screen(s, "the server down", [HEADING, down])
    # Something answers now, but not a server: the page says so instead.
    closer = Closer(port)
    press(s, "Try again", lambda: not Screen(s, "closed").shows(down),
          "Try again to try the port again")
    wait_screen(s, "the connection closed", [HEADING, "Try again"])
    closer.close()
    server = Server(certs, port=port)
    press(s, "Try again", lambda: "/" in server.paths(), "Try again once the server is up")
    s.wait_colour(GREEN, "the server's page after Try again")
    s.go_back(layout)
    wait_screen(s, "the connection page after Alt+Left", [CONNECTION_PAGE])
    s.close()
    server.close()


def case_stalled(ctx):
    """A server that takes the request and never answers: the page says it took too long once
    the navigation limit is over (shortened here through the harness), and the page's bridge
    refuses commands as everywhere."""
    d, profile = ctx["display"], Profile(ctx["work"])
    certs = Certificates(ctx["work"])
    release = threading.Event()

    def stall(request):
        if request.path == "/" and not release.is_set():
            release.wait(120)
            return True  # the stalled request is never answered
        return False

    server = Server(certs, answer=stall)
    env = base_env(d, profile, {"KORVINEL_HARNESS_STALL_MS": "4000"})
    h = Harness(ctx["harness"], env, certs)
    check(h.command("wait-load") == "loaded korvinel://localhost/", "no connection page")
    started = time.monotonic()
    h.eval("location.assign(%r); return 0" % server.url)
    # The stopped navigation ends with a finished load of the page that stayed, then the
    # failure page loads.
    page = "loaded korvinel://localhost/connection-failed.html?"
    loads = [h.command("wait-load", timeout=60)]
    while not loads[-1].startswith(page) and len(loads) < 3:
        loads.append(h.command("wait-load", timeout=60))
    waited = time.monotonic() - started
    check(loads[-1].startswith(page), f"after the stall: {loads}")
    check(server.paths() == ["/"], f"the server saw {server.log}")
    check(waited >= 4, f"the page came after {waited:.1f}s, before the limit")
    sentence = f"127.0.0.1:{server.port} took too long to answer."
    text = h.eval("return document.getElementById('failure-message').textContent")
    check(text == sentence, f"the page says {text!r}")
    wait_screen(HarnessWindow(ctx), "the stalled server", [HEADING, sentence])
    refused = h.eval("return await window.__korvinelShell.call('window:set_title', {title: 'x'})"
                     ".then(() => 'allowed', (e) => String(e))")
    check(refused == "Command window:set_title not allowed by ACL", f"the bridge said {refused!r}")
    # The server answers now; Try again shows its page in place of this one.
    release.set()
    h.eval("document.getElementById('try-again').click(); return 0")
    check(h.command("wait-load", timeout=60) == "loaded " + server.url, "no server page")
    check(h.eval("return history.length") == 2, "Try again stacked a history entry")
    h.eval("history.back(); return 0")
    check(h.command("wait-load", timeout=60) == "loaded korvinel://localhost/",
          "going back from the server's page did not lead to the connection page")
    h.close()
    server.close()


if __name__ == "__main__":
    main({name[5:]: f for name, f in globals().items() if name.startswith("case_")})
