"""End-to-end tests of the Linux client on X11 (Xvfb, driven with xdotool) or on a headless
Wayland compositor (sway or weston, see wayland_session.py): the real binary, an HTTPS server on
loopback, results read from the server's log, the profile, exit status and screenshots.
Usage: e2e.py CASE KORVINEL_BINARY HARNESS_BINARY [--display x11|sway|weston]"""

import os
import subprocess
import time
from pathlib import Path

from e2e_support import (SERVER_PAGE, Certificates, Client, Harness, Profile, Server, act_until,
                         base_env, check, gtk_version, main, page_layout, send_body, wait_until,
                         web_processes)

GREEN = (0, 200, 0)  # the test server's page, light scheme
BLUE = (0, 0, 200)   # the same page when the desktop prefers dark


def near(colour, expected, tolerance=12):
    return all(abs(a - b) <= tolerance for a, b in zip(colour, expected))


def differing_pixels(a, b):
    """How many pixels two pictures of the same size differ in, as text ("0" when none)."""
    diff = subprocess.run(["compare", "-metric", "AE", str(a), str(b), "null:"],
                          capture_output=True, text=True)
    return diff.stderr.strip()


class Session:
    """One run of the real client with a window on the display."""

    def __init__(self, ctx, profile, certs=None, args=(), extra_env=None, gpu=False,
                 read_only=()):
        self.ctx, self.display = ctx, ctx["display"]
        self.client = Client(ctx["binary"], base_env(self.display, profile, extra_env), certs, args,
                             gpu, read_only)
        self.window = self.display.wait_window(self.client.pid)
        self.placed()
        self.shots = 0
        self.layout = None

    def placed(self):
        """Where the window is now."""
        self.geometry = self.display.geometry(self.window)
        self.origin = self.display.origin(self.window)

    def at(self, point):
        """A point of the page on the screen. Under Wayland the toolkit draws the window's title
        bar and shadow itself, so the page starts where the layout says in the surface."""
        x, y = self.origin
        page = self.layout["page"] if self.layout else (0, 0)
        return x + page[0] + point[0], y + page[1] + point[1]

    def centre_colour(self):
        self.shots += 1
        shot = self.display.screenshot(f"{self.client.pid}-{self.shots}")
        return self.display.pixel(shot, *self.at((self.geometry["width"] // 2,
                                                  self.geometry["height"] // 2)))

    def wait_colour(self, expected, what, timeout=20):
        wait_until(lambda: near(self.centre_colour(), expected), timeout, what)

    def shot(self, name, rect=None):
        """A screenshot of the window, or of part of its page (x, y, width, height in page
        coordinates)."""
        g = self.geometry
        if rect:
            (x, y), (width, height) = self.at(rect[:2]), rect[2:]
        else:
            x, y, width, height = g["x"], g["y"], g["width"], g["height"]
        path = self.display.screenshot(name)
        crop = self.ctx["work"] / f"{name}-crop.png"
        subprocess.run(["convert", str(path), "-crop", f"{width}x{height}+{x}+{y}", str(crop)],
                       check=True)
        return crop

    def page_painted(self, layout):
        """Whether the connection page shows its Connect button."""
        self.layout = layout
        self.shots += 1
        shot = self.display.screenshot(f"{self.client.pid}-{self.shots}")
        r, g, b = self.display.pixel(shot, *self.at(layout["connectEdge"]))
        return b > 150 and r < 160 and g < 160  # the page's accent colour

    def wait_page(self, layout):
        """Until the connection page has painted its Connect button."""
        wait_until(lambda: self.page_painted(layout), 30, "the connection page to paint")

    def go_back(self, layout):
        """Alt+Left from the server's page until the connection page is back. A key given while
        the engine is still busy with the server's page can be dropped on a loaded machine, so
        it is pressed again when the page has not come back after a while."""
        self.wait_colour(GREEN, "the server's page to fill the window")
        act_until(lambda: self.display.key("alt+Left"),
                  lambda: not near(self.centre_colour(), GREEN), 8, 30,
                  "Alt+Left to leave the server's page")
        self.wait_page(layout)

    def connect(self, layout, text=None):
        self.display.click(*self.at(layout["field"]))
        if text is not None:
            self.display.key("ctrl+a", "BackSpace")
            self.display.type(text)
        self.display.key("Return")

    def end(self):
        """Ends the client from outside; its standard error."""
        self.client.process.terminate()
        return self.client.wait()[1]

    def close(self):
        """Closes the window as its user would (Alt+F4, or the compositor's close). On a loaded
        machine the key can be lost between activating the window and pressing it; it is
        pressed again while the window is still there."""
        def press():
            if self.window in self.display.windows(self.client.pid):
                try:
                    self.display.close_window(self.window)
                except subprocess.CalledProcessError:
                    pass  # the window went away meanwhile
        act_until(press, lambda: self.client.process.poll() is not None, 10, 40,
                  "closing the window to end the client")
        code, err = self.client.wait()
        check(code == 0, f"closing the window ended the client with status {code}: {err}")
        return err


def case_window(ctx):
    d, profile = ctx["display"], Profile(ctx["work"])
    layout = page_layout(ctx["harness"], d, profile)
    # Arguments go nowhere: neither the toolkit's options nor file opening see them.
    s = Session(ctx, profile, args=["--help", "--gapplication-service", "/etc/passwd"])
    # weston tells only where the surface is, the toolkit's shadow included.
    if d.kind != "weston":
        check((s.geometry["width"], s.geometry["height"]) == (1280, 820),
              f"window is {s.geometry['width']}x{s.geometry['height']}, not 1280x820")
    # The name and icon a desktop shows come from the desktop entry, found by the window's
    # class on X11 and by its app_id on Wayland.
    app_id = d.app_id(s.window)
    check(app_id == ("korvinel" if d.kind == "x11" else "com.korvinel.client"),
          f"the window's {'class' if d.kind == 'x11' else 'app_id'} is {app_id!r}")
    if d.kind == "x11":
        # The toolkit maps the window first and gives its size hints on its first layout,
        # which a busy start-up can put a moment later: the properties once they carry them.
        def props_with_hints():
            props = d.x("xprop", "-id", str(s.window), "_NET_WM_NAME", "WM_NORMAL_HINTS",
                        "_NET_WM_ICON")
            return props if "minimum size: 375 by 600" in props else None
        props = wait_until(props_with_hints, 10,
                           "a minimum size of 375 x 600 in the window's size hints")
        check('_NET_WM_NAME(UTF8_STRING) = "Korvinel"' in props, f"title: {props[:200]}")
        check("maximum size" not in props, "the window has a maximum size")
        check("Icon (128 x 128)" in props, "the window carries no 128 x 128 icon")
    elif d.kind == "sway":
        # Made smaller than it allows, the window keeps its minimum size; larger, it follows.
        for asked, wanted in (((200, 200), (375, 600)), ((1280, 820), (1280, 820))):
            d.msg(f"[con_id={s.window}]", "resize", "set", *map(str, asked))
            wait_until(lambda: tuple(d.geometry(s.window)[k] for k in ("width", "height"))
                       == wanted, 10, f"the window at {wanted} after asking for {asked} "
                       f"(now {d.geometry(s.window)})")
        s.placed()
    s.wait_page(layout)
    # The page's own title is "Connect to Korvinel"; the window's stays.
    check(d.windows(s.client.pid) == [s.window], "the window's title changed")
    if d.kind != "weston":  # whose scene shows no focus
        check(d.focused() == s.window, "the window does not have the focus")
    check(profile.folder().is_dir(), f"no profile under {profile.folder()}")
    print("screenshot:", d.screenshot("window"))
    # weston takes no input from outside, so nothing can close the window there.
    err = s.close() if d.kind != "weston" else s.end()
    # No complaint of the toolkit's or the engine's reaches the user's log, but those about
    # what this test's session lacks and every desktop session has: a session bus, and (weston
    # headless) a seat at all, which the engine asks for the keyboard's state without checking.
    lacking = ["Unable to acquire session bus", "Cannot autolaunch D-Bus", "a11y bus"]
    if d.kind == "weston":
        lacking.append("gdk_seat_get_keyboard: assertion 'GDK_IS_SEAT (seat)' failed")
    noise = [l for l in err.splitlines()
             if ("CRITICAL" in l or "WARNING" in l) and not any(m in l for m in lacking)]
    check(not noise, f"the client printed: {noise}")


def case_handover(ctx):
    d, profile = ctx["display"], Profile(ctx["work"])
    certs, layout = Certificates(ctx["work"]), page_layout(ctx["harness"], d, profile)
    server = Server(certs)
    s = Session(ctx, profile, certs)
    s.wait_page(layout)
    typed = "  HTTPS://127.0.0.1:%d  " % server.port
    s.connect(layout, typed)
    wait_until(lambda: "/" in server.paths(), 20, "the server's first request")
    s.wait_colour(GREEN, "the server's page to fill the window")
    check(d.windows(s.client.pid) == [s.window], "the title followed the server's page")
    # Alt+Left returns to the connection page, whose field holds the saved address.
    s.go_back(layout)
    before = len(server.log)
    d.click(*s.at(layout["connect"]))
    wait_until(lambda: len(server.log) > before, 20, "Connect with the pre-filled address")
    s.close()
    saved = profile.saved_address()
    check(saved == server.url, f"saved address is {saved!r}, not {server.url!r}")
    server.close()


def web_process(pid):
    """The engine's web process under the client's process tree: its thread names and the
    environment it was started with, which is the client's at that moment."""
    for p in web_processes(pid):
        try:
            threads = [t.read_text().strip() for t in Path(f"/proc/{p}/task").glob("*/comm")]
            env = Path(f"/proc/{p}/environ").read_bytes().split(b"\0")
            return threads, [v.decode(errors="replace") for v in env]
        except OSError:
            pass
    return None


def process_maps_library(pid, name):
    """Whether the process has a library of that name mapped."""
    try:
        return name in Path(f"/proc/{pid}/maps").read_text()
    except OSError:
        return False


def web_process_maps_library(pid, name):
    """Whether the client's web process has a library of that name mapped."""
    return any(process_maps_library(p, name) for p in web_processes(pid))


# The server's page for the rendering paths: WebGL clears a canvas to a colour, reads it back and
# reports the pixel ("none" without a WebGL context).
WEBGL_PAGE = SERVER_PAGE.replace(b"</body>", b"""<canvas width="4" height="4"></canvas><script>
  const gl = document.querySelector("canvas").getContext("webgl");
  let drawn = "none";
  if (gl) {
    gl.clearColor(0.2, 0.4, 0.6, 1);
    gl.clear(gl.COLOR_BUFFER_BIT);
    const pixel = new Uint8Array(4);
    gl.readPixels(1, 1, 1, 1, gl.RGBA, gl.UNSIGNED_BYTE, pixel);
    drawn = Array.from(pixel).join(",");
  }
  fetch("/webgl", {method: "POST", body: drawn});
</script></body>""")
WEBGL_DRAWN = "51,102,153,255"


def answer_webgl(request, reports):
    if request.command == "POST" and request.path == "/webgl":
        length = int(request.headers.get("Content-Length", 0))
        reports.append(request.rfile.read(length).decode())
        request.send_response(204)
        request.end_headers()
        return True
    if request.path != "/":
        return False
    send_body(request, WEBGL_PAGE, "text/html; charset=utf-8")
    return True


def case_rendering_paths(ctx):
    """Both ways of drawing show the page and the server's. On a machine without a GPU, which
    this one is, the program takes the software path without asking GL; where a GPU shows, it
    asks GL, and Mesa's own variable makes GL name a GPU. The engine's compositor thread and the
    toolkit's renderer tell the paths apart."""
    d = ctx["display"]
    certs = Certificates(ctx["work"])
    webgl = []
    server = Server(certs, answer=lambda request: answer_webgl(request, webgl))
    layout = page_layout(ctx["harness"], d, Profile(ctx["work"], "layout"))
    # Under X11 the program asks Mesa's GLX for its renderer without a context, which names the
    # real one; over EGL (the toolkit made to use it) it asks a context, which gives the forced
    # name. GTK 4.15.6 moved the switch from GDK_DEBUG to GDK_DISABLE.
    egl = ({"GDK_DISABLE": "glx"} if gtk_version(ctx["binary"]) >= (4, 15, 6)
           else {"GDK_DEBUG": "gl-egl"})
    gpu_env = {"force_gl_renderer": "Mesa Intel(R) UHD Graphics 620 (KBL GT2)", **egl}
    paths = [  # name, environment, a GPU shown, composited
        ("software", {}, False, False),
        ("software asked of GL", {}, True, False),
        ("accelerated", gpu_env, True, True),
    ]
    for name, env, gpu, composited in paths:
        profile = Profile(ctx["work"], name.replace(" ", "-"))
        s = Session(ctx, profile, certs, extra_env=env, gpu=gpu)
        s.wait_page(layout)
        threads, env = wait_until(lambda: web_process(s.client.pid), 20, "the web process")
        compositor = any("Compositor" in t for t in threads)
        check(compositor == composited, f"{name}: the web process has threads {sorted(threads)}")
        cairo = "GSK_RENDERER=cairo" in env
        check(cairo != composited, f"{name}: the toolkit's renderer was {'' if cairo else 'not '}"
              "set to cairo")
        # On the software path the web process's toolkit leaves GL alone, and so does the
        # program's where no GPU shows: under X11 it would load the GLX driver for windows
        # drawn without it.
        check(composited or not web_process_maps_library(s.client.pid, "libGLX_mesa"),
              f"{name}: the web process's toolkit set up GLX")
        check(gpu or not process_maps_library(s.client.pid, "libGLX_mesa"),
              f"{name}: the program's toolkit set up GLX")
        # Nor does the engine load the EGL driver in the program to learn the render node.
        check(gpu or not process_maps_library(s.client.pid, "libEGL_mesa"),
              f"{name}: the program loaded the EGL driver")
        webgl.clear()
        s.connect(layout, server.url)
        s.wait_colour(GREEN, f"the server's page on the {name} path")
        # A server's page draws with WebGL on every path, and reads back what it drew.
        wait_until(lambda: webgl, 20, f"the server's page to report its WebGL on the {name} path")
        check(webgl[0] == WEBGL_DRAWN, f"{name}: WebGL drew {webgl[0]!r}")
        # What the program set is what this GTK understands: it names a value it does not know
        # on standard error.
        err = s.close()
        check("Unrecognized value" not in err, f"{name}: GTK did not understand a setting:\n{err}")
    server.close()


def case_restart_and_clear(ctx):
    d, profile = ctx["display"], Profile(ctx["work"])
    certs, layout = Certificates(ctx["work"]), page_layout(ctx["harness"], d, profile)
    server = Server(certs)
    s = Session(ctx, profile, certs)
    s.wait_page(layout)
    s.connect(layout, server.url.rstrip("/").replace("https", "HTTPS"))
    wait_until(lambda: len(server.log) == 1, 20, "the first connection")
    s.close()
    # Restart: the normalised address is filled in; Connect alone reaches the server.
    s = Session(ctx, profile, certs)
    s.wait_page(layout)
    d.click(*s.at(layout["connect"]))
    wait_until(lambda: len(server.log) == 2, 20, "Connect with the pre-filled address")
    s.go_back(layout)
    # The page shows as soon as it is back, a moment before it takes input on a loaded machine:
    # a click that came too early is given again, until the page says it cleared the address.
    quiet = s.shot("status-before-clear", layout["status"])
    act_until(lambda: d.click(*s.at(layout["clear"])),
              lambda: differing_pixels(quiet, s.shot("status-cleared", layout["status"])) != "0",
              5, 30, "Clear to say the saved address is cleared")
    s.close()
    check(profile.saved_address() is None, "Clear left the address saved")
    # Next start: the field is empty, so Connect reaches no server.
    s = Session(ctx, profile, certs)
    s.wait_page(layout)
    d.click(*s.at(layout["connect"]))
    time.sleep(3)
    check(len(server.log) == 2, f"an empty field still connected: {server.log}")
    s.close()
    server.close()


def case_untrusted(ctx):
    d, profile = ctx["display"], Profile(ctx["work"])
    certs, layout = Certificates(ctx["work"]), page_layout(ctx["harness"], d, profile)
    server = Server(certs)
    s = Session(ctx, profile, certs=None)  # the authority is not trusted this time
    s.wait_page(layout)
    s.connect(layout, server.url)
    time.sleep(5)
    check(server.log == [], f"an untrusted server was reached: {server.log}")
    check(not near(s.centre_colour(), GREEN), "the untrusted server's page is shown")
    print("screenshot:", d.screenshot("untrusted"))
    s.close()
    server.close()


def case_two_instances(ctx):
    d, profile = ctx["display"], Profile(ctx["work"])
    layout = page_layout(ctx["harness"], d, profile)
    first = Session(ctx, profile)
    first.wait_page(layout)
    second = Session(ctx, profile)  # on top of the first, which keeps running
    check(first.window != second.window, "the second start did not open its own window")
    second.wait_page(layout)
    check(first.client.process.poll() is None and second.client.process.poll() is None,
          "an instance ended by itself")
    second.close()
    check(first.client.process.poll() is None, "closing one instance ended the other")
    first.close()


def case_no_display(ctx):
    profile = Profile(ctx["work"])
    env = base_env(ctx["display"], profile)
    del env["DISPLAY"]
    env.pop("WAYLAND_DISPLAY", None)
    result = subprocess.run([str(ctx["binary"])], env=env, capture_output=True, text=True,
                            timeout=30)
    check(result.returncode != 0, "started without a display and exited with status 0")
    lines = [l for l in result.stderr.splitlines() if l.startswith("korvinel:")]
    check(len(lines) == 1, f"expected one report, got: {result.stderr!r}")
    check("thread 'main'" in lines[0] and "display" in lines[0], f"report: {lines[0]}")


def case_worker_exception(ctx):
    """An exception on the manifest worker is the one-line fatal report, not an abort. One on a
    page-store worker answering the first page fails that request alone: one report line, the
    window stays, F5 brings the connection page, and closing ends the client as usual."""
    profile = Profile(ctx["work"], "manifest-worker")
    env = base_env(ctx["display"], profile, {"LD_PRELOAD": os.environ["KORVINEL_THROWING_NEW"]})
    result = subprocess.run([str(ctx["binary"])], env=env, capture_output=True, text=True,
                            timeout=60)
    check(result.returncode == 1, f"exit status {result.returncode}: {result.stderr!r}")
    lines = [l for l in result.stderr.splitlines() if l.startswith("korvinel:")]
    check(len(lines) == 1, f"expected one report, got: {result.stderr!r}")
    check(lines[0].startswith("korvinel: fatal error on thread 'manifest-worker'")
          and lines[0].endswith(": std::bad_alloc"), f"report: {lines[0]}")
    check("terminate" not in result.stderr, f"the process aborted: {result.stderr!r}")

    d, profile = ctx["display"], Profile(ctx["work"], "page-store-worker")
    layout = page_layout(ctx["harness"], d, profile)
    s = Session(ctx, profile, extra_env={"LD_PRELOAD": os.environ["KORVINEL_THROWING_NEW"],
                                         "KORVINEL_THROW_ON_THREAD": "pool-"})
    time.sleep(3)  # the failed answer has long been given
    check(s.client.process.poll() is None, "the client ended after the failed request")
    d.click(*s.at((20, 20)))
    act_until(lambda: d.key("F5"), lambda: s.page_painted(layout), 5, 60,
              "F5 to bring the connection page")
    err = s.close()
    lines = [l for l in err.splitlines() if l.startswith("korvinel:")]
    check(len(lines) == 1, f"expected one report, got: {err!r}")
    check(lines[0].startswith("korvinel: error on thread 'page-store-worker'")
          and lines[0].endswith(": std::bad_alloc"), f"report: {lines[0]}")


def case_keys(ctx):
    """No zoom by keys or wheel, no developer tools; F5 reloads the page, which then shows the
    saved address again and no message."""
    d, profile = ctx["display"], Profile(ctx["work"])
    certs, layout = Certificates(ctx["work"]), page_layout(ctx["harness"], d, profile)
    server = Server(certs)
    # An address saved by an earlier run, which the page pre-fills.
    s = Session(ctx, profile, certs)
    s.wait_page(layout)
    s.connect(layout, server.url)
    wait_until(lambda: len(server.log) == 1, 20, "the first connection")
    s.close()
    s = Session(ctx, profile, certs)
    s.wait_page(layout)
    d.click(*s.at((20, 20)))
    shot = s.shot

    before = shot("before-keys")
    d.key("ctrl+plus", "ctrl+equal", "ctrl+minus", "ctrl+plus")
    d.x("xdotool", "keydown", "ctrl", "click", "4", "click", "4", "keyup", "ctrl")
    d.key("F12", "ctrl+shift+i", "ctrl+shift+I")
    time.sleep(1.5)
    after = shot("after-keys")
    changed = differing_pixels(before, after)
    check(changed == "0", f"the page changed ({changed} pixels differ)")
    check(d.windows() == [s.window], "another window appeared (developer tools?)")

    # A refused address leaves its text and a message; F5 loads the page afresh.
    quiet = shot("status-before", layout["status"])
    s.connect(layout, "http://typed.example")
    wait_until(lambda: differing_pixels(quiet, shot("status-refused", layout["status"])) != "0",
               10, "the refused address's message")
    d.key("F5")
    wait_until(lambda: differing_pixels(quiet, shot("status-reloaded", layout["status"])) == "0",
               20, "F5 to empty the message line")
    # The field holds the saved address again, not the refused text: Connect alone reaches it.
    d.click(*s.at(layout["connect"]))
    wait_until(lambda: len(server.log) == 2, 20, "Connect with the saved address after F5")
    s.close()
    server.close()


def case_colour_scheme(ctx):
    """The page's prefers-color-scheme follows the desktop's theme, also while running."""
    d, profile = ctx["display"], Profile(ctx["work"])
    certs, layout = Certificates(ctx["work"]), page_layout(ctx["harness"], d, profile)
    server = Server(certs)
    conf = ctx["work"] / "xsettingsd.conf"
    conf.write_text('Net/ThemeName "Adwaita"\n')
    xsettings = subprocess.Popen(["xsettingsd", "-c", str(conf)], env={**os.environ, **d.env},
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        time.sleep(0.5)
        s = Session(ctx, profile, certs)
        s.wait_page(layout)
        s.connect(layout, server.url)
        s.wait_colour(GREEN, "the light variant")
        conf.write_text('Net/ThemeName "Adwaita-dark"\n')
        xsettings.send_signal(1)  # SIGHUP: reload, as a desktop's settings daemon does
        s.wait_colour(BLUE, "the dark variant after switching to dark")
        conf.write_text('Net/ThemeName "Adwaita"\n')
        xsettings.send_signal(1)
        s.wait_colour(GREEN, "the light variant after switching back")
        s.close()
    finally:
        xsettings.terminate()
        xsettings.wait()
        server.close()


def case_page_policies(ctx):
    """Looks inside the page through the harness (the same backend, WebKit's own API)."""
    d, profile = ctx["display"], Profile(ctx["work"])
    certs = Certificates(ctx["work"])
    server = Server(certs)
    h = Harness(ctx["harness"], base_env(d, profile), certs)
    check(h.command("wait-load") == "loaded korvinel://localhost/",
          "the first document is not the local origin's root")
    check(h.eval("return window.isSecureContext") is True, "the local origin is not secure")
    check(h.eval("return document.hasFocus()") is True, "the page does not have the focus")
    # New windows open nothing.
    check(h.eval("return window.open('https://127.0.0.1:1/') === null"), "window.open gave a window")
    h.eval("const a = document.createElement('a'); a.href = '%s'; a.target = '_blank';"
           " document.body.append(a); a.click(); return 0" % (server.url + "blank"))
    time.sleep(2)
    check("/blank" not in server.paths(), "a new-window link was followed")
    check(len(d.windows()) == 1, "a second window appeared")
    # The server's page and its title; the window's title stays.
    h.command("load " + server.url)
    check(h.command("wait-load") == "loaded " + server.url, "the server's page did not load")
    check(h.eval("return document.title") == "Server Home", "wrong page")
    check(h.state()["title"] == "Korvinel", "the window title followed the page")
    # Full screen follows the page's element, as the toolkit and the display see it.
    window = d.windows()[0]
    h.eval("await document.documentElement.requestFullscreen(); return 0")
    wait_until(lambda: h.state()["fullscreen"] and d.fullscreen(window), 10,
               "the window to go full screen")
    h.eval("await document.exitFullscreen(); return 0")
    wait_until(lambda: not h.state()["fullscreen"] and not d.fullscreen(window), 10,
               "the window to leave full screen")
    # Downloads land in the download folder, never overwriting.
    expected = ["report.txt", "report (1).txt", "report (2).txt"]
    for n in range(3):
        h.command("load " + server.url + "download/%d" % n)
        wait_until(lambda: {p.name for p in profile.downloads.glob("*")} == set(expected[:n + 1]),
                   20, f"downloads {expected[:n + 1]} in {profile.downloads}")
    check(all(p.read_text() == "downloaded by the test\n" for p in profile.downloads.glob("*")),
          "a download's content is wrong")
    h.close()
    server.close()
    # window.close() from a page the engine lets close (one history entry) empties the window;
    # the window stays.
    h = Harness(ctx["harness"], base_env(d, profile))
    h.command("wait-load")
    h.eval("window.close(); return 0")
    wait_until(lambda: not h.state()["webView"], 10, "the web view to go")
    time.sleep(0.5)
    check(len(d.windows()) == 1 and h.state()["title"] == "Korvinel", "the window went away")
    h.close()


def case_address_checks(ctx):
    """The connection page's address cases, re-run inside WebKit: the message, the saved value
    and where the page navigates. The harness notes each navigation the page asks for and keeps
    the page where it is; it also runs without a network (its own empty network namespace)."""
    import json
    from pathlib import Path
    cases_file = Path(__file__).resolve().parents[1] / "page" / "cases.mjs"
    check(cases_file.exists(), f"{cases_file} is missing")
    cases = json.loads(subprocess.run(
        ["node", "--input-type=module", "-e",
         f"import * as c from {json.dumps(str(cases_file))};"
         " console.log(JSON.stringify({refused: c.refused, accepted: c.accepted}))"],
        check=True, capture_output=True, text=True).stdout)
    d, profile = ctx["display"], Profile(ctx["work"])
    h = Harness(ctx["harness"], base_env(d, profile), network=False)
    h.command("wait-load")
    h.command("hold-navigations")
    probe = ("const key = 'korvinel.serverAddress'; localStorage.removeItem(key);"
             " document.getElementById('server-address').value = %s;"
             " document.getElementById('connection-form').requestSubmit();"
             " return { status: document.getElementById('connection-status').textContent,"
             " saved: localStorage.getItem(key) };")
    failures = []
    for row in cases["refused"] + cases["accepted"]:
        h.command("load korvinel://localhost/")
        wait_until(lambda: h.command("wait-load").startswith("loaded korvinel://localhost/"), 30,
                   "the connection page")
        h.command("navigations")  # the page's own load
        got = h.eval(probe % json.dumps(row["input"]))
        started = []

        def navigated():
            started.extend(h.list_reply("navigations"))
            return started

        if "message" in row:
            # A navigation would start at once; give a wrong one the time to show.
            time.sleep(0.5)
            navigated()
            want = {"status": row["message"], "saved": None, "navigations": []}
        else:
            wait_until(navigated, 10, f"the navigation to {row['expected']}")
            want = {"status": "", "saved": row["expected"], "navigations": [row["expected"]]}
        got["navigations"] = started
        if got != want:
            name = row.get("label", repr(row["input"]))
            failures.append(f"{name} ({row['why']}): got {str(got)[:400]}, want {str(want)[:400]}")
    h.close()
    check(not failures, "address checks differ in WebKit:\n" + "\n".join(failures))
    print(f"{len(cases['refused']) + len(cases['accepted'])} address cases pass in WebKit")


if __name__ == "__main__":
    main({name[5:]: f for name, f in globals().items() if name.startswith("case_")})
