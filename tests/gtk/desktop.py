"""The Linux client as a desktop sees it while a server's media plays, end to end on X11 or
Wayland (see e2e_support.main) in a desktop session stand-in: a session bus of its own at
$XDG_RUNTIME_DIR/bus, as systemd sets one up, with the stand-in services of desktop_standin.py
(the portal's Inhibit, Request and Settings, org.freedesktop.ScreenSaver). The media controls
are the engine's MPRIS player, asked over the bus as a desktop asks; the server's page
(media/session.html) reports what its clip does. The test talks to the bus with Debian's
PyGObject, so it runs with Debian's Python.
Usage: desktop.py CASE KORVINEL_BINARY HARNESS_BINARY [--display x11|sway]"""

import contextlib
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
from pathlib import Path

from gi.repository import Gio, GLib

from e2e import BLUE, GREEN, Session
from e2e_support import (Certificates, Profile, Server, act_until, check, main, page_layout,
                         send_body, wait_until, web_processes)
from playback import MEDIA, MediaServer

HERE = Path(__file__).resolve().parent
DESKTOP_ENTRY = HERE.parents[1] / "packaging" / "linux" / "com.korvinel.client.desktop"
MPRIS_PREFIX = "org.mpris.MediaPlayer2."
MPRIS_PATH = "/org/mpris/MediaPlayer2"
TITLE = "Korvinel Test Tune"  # the page's navigator.mediaSession.metadata
IDLE = 8  # the portal's Inhibit flag for idle
# How long after a recovery's page has loaded a new death of the web process still counts as
# right away (kSettleTime in host/web_process_recovery.h); kills meant as separate events wait
# this out.
SETTLE = 10


class SessionBus:
    """A session bus as a desktop session has it, at $XDG_RUNTIME_DIR/bus. The folder is not
    under /tmp: the engine's sandbox gives its web process a /tmp of its own."""

    def __init__(self, runtime=None):
        """In the display's runtime folder when it has one (Wayland), else in a new one."""
        base = Path("/run/user") if Path("/run/user").is_dir() else Path("/run")
        self.own_runtime = runtime is None
        self.runtime = Path(runtime or tempfile.mkdtemp(prefix="korvinel-test-", dir=base))
        self.address = f"unix:path={self.runtime}/bus"
        self.daemon = subprocess.Popen(
            ["dbus-daemon", "--session", "--nofork", "--nopidfile", f"--address={self.address}",
             "--print-address=1"], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        check(self.daemon.stdout.readline().strip(), "the session bus did not start")
        self.env = {"XDG_RUNTIME_DIR": str(self.runtime),
                    "DBUS_SESSION_BUS_ADDRESS": self.address}
        flags = (Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT |
                 Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION)
        self.bus = Gio.DBusConnection.new_for_address_sync(self.address, flags, None, None)

    def call(self, name, path, interface, method, args=None):
        reply = self.bus.call_sync(name, path, interface, method, args, None,
                                   Gio.DBusCallFlags.NO_AUTO_START, 10000, None)
        return reply.unpack() if reply is not None else None

    def names(self):
        return self.call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                         "ListNames")[0]

    def properties(self, name, interface):
        return self.call(name, MPRIS_PATH, "org.freedesktop.DBus.Properties", "GetAll",
                         GLib.Variant("(s)", (interface,)))[0]

    def close(self):
        self.bus.close_sync(None)
        self.daemon.terminate()
        self.daemon.wait()
        if self.own_runtime:
            shutil.rmtree(self.runtime, ignore_errors=True)


class Desktop:
    """The stand-in services on the bus, their events collected as they come."""

    def __init__(self, bus, *services):
        self.events = []
        self.process = subprocess.Popen(
            [sys.executable, str(HERE / "desktop_standin.py"), *(f"--{s}" for s in services)],
            env={**os.environ, **bus.env}, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
            text=True)
        threading.Thread(target=self.read, daemon=True).start()
        wait_until(lambda: self.of("ready"), 20, "the stand-in services")

    def read(self):
        for line in self.process.stdout:
            self.events.append(json.loads(line))

    def of(self, kind):
        return [e for e in self.events if e["event"] == kind]

    def holds(self, pid=None):
        """The inhibitions held now (of one process, if given)."""
        key = lambda e: (e["service"], e.get("handle") or e.get("cookie"))
        released = {key(e) for e in self.of("release")}
        return [e for e in self.of("inhibit")
                if key(e) not in released and (pid is None or e["pid"] == pid)]

    def set_colour_scheme(self, value):
        """The desktop's colour scheme through the portal's settings: 1 dark, 2 light."""
        before = len(self.of("setting"))
        self.process.stdin.write(f"color-scheme {value}\n")
        self.process.stdin.flush()
        wait_until(lambda: len(self.of("setting")) > before, 10, "the setting to change")

    def close(self):
        self.process.stdin.close()
        self.process.wait(10)


@contextlib.contextmanager
def desktop_session(ctx, *services):
    """A session bus with the stand-in services; after a case that passed, they must have seen
    no call outside their interfaces."""
    bus = SessionBus(ctx["display"].env.get("XDG_RUNTIME_DIR"))
    desktop = None
    try:
        desktop = Desktop(bus, *services)
        yield bus, desktop
        odd = desktop.of("error") + desktop.of("call")
        check(not odd, f"the stand-in services saw unexpected calls: {odd}")
    finally:
        if desktop:
            desktop.close()
        bus.close()


class SessionServer(MediaServer):
    """The media test server, with the page that plays a clip under a media session."""

    def answer(self, request):
        if request.command == "GET" and request.path.startswith("/session"):
            send_body(request, (MEDIA / "session.html").read_bytes(), "text/html; charset=utf-8")
            return True
        return super().answer(request)

    def count(self, what):
        return len(self.reports_of(what))

    def wait_report(self, what, before, timeout=60):
        """Until the page has sent `what` more often than `before` times."""
        wait_until(lambda: self.count(what) > before, timeout, f"the page's report {what!r}")


class Player:
    """The real client in the session stand-in, connected to the server's player page."""

    def __init__(self, ctx, bus, path="session"):
        self.ctx, self.display = ctx, ctx["display"]
        self.profile = Profile(ctx["work"])
        self.certs = Certificates(ctx["work"])
        self.layout = page_layout(ctx["harness"], self.display, self.profile)
        self.server = SessionServer(self.certs)
        self.bus = bus
        self.start()
        self.open(path)

    def start(self):
        self.session = Session(self.ctx, self.profile, self.certs, extra_env=self.bus.env)
        self.pid = self.session.client.pid
        self.session.wait_page(self.layout)

    def open(self, path):
        """From the connection page to the server's `path`, until the page is there."""
        before = self.server.count("ready")
        self.session.connect(self.layout, self.server.url + path)
        self.server.wait_report("ready", before)

    def leave(self):
        """Alt+Left back to the connection page."""
        self.session.go_back(self.layout)

    def button(self):
        width, height = self.layout["view"]
        self.display.click(*self.session.at((width // 2, height * 3 // 4)))

    def press(self, what):
        """The page's button until the clip reports `what` ("playing" or "pause")."""
        before = self.server.count(what)
        act_until(self.button, lambda: self.server.count(what) > before, 8, 60,
                  f"a click on the page's button to make the clip report {what!r}")

    def close(self):
        self.session.close()
        self.server.close()


def kill_web_processes(client_pid, spared=()):
    """SIGKILL, as the kernel's out-of-memory killer sends it, to every web process of the
    client that is not in `spared`, once there is one; returns the pids killed."""
    victims = wait_until(lambda: [p for p in web_processes(client_pid) if p not in spared], 30,
                         "a web process to kill")
    for p in victims:
        try:
            os.kill(p, signal.SIGKILL)
        except ProcessLookupError:
            pass
    return victims


def case_media_controls(ctx):
    """The engine's MPRIS player carries the program's name, the page's title, and the desktop's
    Pause and Play reach the page. The window's class stays what the desktop entry names."""
    with desktop_session(ctx, "portal") as (bus, desktop):
        p = Player(ctx, bus)
        # A desktop finds the entry by the window's class (StartupWMClass) on X11, by the app_id
        # (the entry's own name) on Wayland.
        startup = re.search(r"^StartupWMClass=(.*)$", DESKTOP_ENTRY.read_text(), re.M)[1]
        entry = startup if p.display.kind == "x11" else DESKTOP_ENTRY.stem
        app_id = p.display.app_id(p.session.window)
        check(app_id == entry, f"the window is {app_id!r}, which names no desktop entry "
                               f"(wanted {entry!r})")
        p.press("playing")
        players = wait_until(lambda: [n for n in bus.names() if n.startswith(MPRIS_PREFIX)], 30,
                             "a media player on the bus")
        check(len(players) == 1, f"more than one media player: {players}")
        player = players[0]
        check(player.startswith(MPRIS_PREFIX + "com.korvinel.client."),
              f"the player's bus name {player} does not carry the application id")
        root = bus.properties(player, "org.mpris.MediaPlayer2")
        print("player:", player, {k: root[k] for k in ("Identity", "DesktopEntry")})
        check(root["Identity"] == "Korvinel", f"the player's Identity is {root['Identity']!r}")
        # WebKitGTK 2.50 answers DesktopEntry with an empty text whatever the program sets; a
        # value, once the engine gives one, must be the desktop entry's name.
        check(root["DesktopEntry"] in ("com.korvinel.client", ""),
              f"the player's DesktopEntry is {root['DesktopEntry']!r}")

        def status(wanted):
            state = bus.properties(player, "org.mpris.MediaPlayer2.Player")
            return state["PlaybackStatus"] == wanted and state

        state = wait_until(lambda: status("Playing"), 20, "PlaybackStatus Playing")
        title = state["Metadata"].get("xesam:title")
        check(title == TITLE, f"the player's title is {title!r}, not {TITLE!r}")
        for method, report, wanted in (("Pause", "pause", "Paused"),
                                       ("Play", "playing", "Playing")):
            before = p.server.count(report)
            bus.call(player, MPRIS_PATH, "org.mpris.MediaPlayer2.Player", method)
            p.server.wait_report(report, before, 20)
            wait_until(lambda: status(wanted), 20, f"PlaybackStatus {wanted} after {method}")
        p.close()


def idle(ctx, service):
    """While the clip plays, the client holds off idle through `service`; the hold goes within
    a few seconds of the clip pausing, ending, or the page leaving, and nothing else holds on.
    `service` "compositor" is the Wayland idle-inhibit protocol, as sway shows it on the view."""
    on_bus = () if service == "compositor" else (service,)
    with desktop_session(ctx, *on_bus) as (bus, desktop):
        p = Player(ctx, bus)
        if service == "compositor":
            window = p.session.window
            holds = lambda pid=None: ([{"window": window}]
                                      if p.display.idle_inhibited(window) else [])
        else:
            holds = desktop.holds

        def held():
            found = wait_until(lambda: holds(p.pid), 30,
                               f"the client to hold off idle through {service}")
            check(len(found) == 1, f"the client holds more than once: {found}")
            hold = found[0]
            if service == "portal":
                check(hold["flags"] == IDLE, f"the portal was asked for flags {hold['flags']}")
            elif service == "screensaver":
                check(hold["application"] == "Korvinel", f"asked as {hold['application']!r}")
            return hold

        def released(how):
            since = time.monotonic()
            wait_until(lambda: not holds(), 15, f"every hold to go after {how} "
                       f"(still held: {holds()})")
            print(f"{service}: released {time.monotonic() - since:.1f} s after {how} was seen")

        # The looping clip, paused from the page.
        p.press("playing")
        held()
        p.press("pause")
        released("the pause")
        # The clip that does not loop: paused, then played on to its end.
        p.leave()
        p.open("session/once")
        before = p.server.count("ended")
        p.press("playing")
        held()
        p.press("pause")
        wait_until(lambda: not holds(p.pid), 15, "the client's hold to go after the pause")
        # WebKitGTK 2.50 keeps its own portal request for a paused video that does not loop,
        # until the video ends or the page leaves; the client cannot close another's request.
        engine = holds()
        print(f"{service}: after pausing a video that does not loop, the engine holds {engine}")
        p.press("playing")
        held()
        p.server.wait_report("ended", before)
        released("the end")
        # The page leaving while the clip plays.
        p.leave()
        p.open("session")
        p.press("playing")
        held()
        p.leave()
        released("the page leaving")
        p.close()


def case_colour_scheme(ctx):
    """The page's prefers-color-scheme follows the desktop's colour scheme as the portal's
    settings give it (the way of Wayland desktops), at start and while running."""
    with desktop_session(ctx, "settings") as (bus, desktop):
        profile, certs = Profile(ctx["work"]), Certificates(ctx["work"])
        layout = page_layout(ctx["harness"], ctx["display"], profile)
        server = Server(certs)
        desktop.set_colour_scheme(1)
        s = Session(ctx, profile, certs, extra_env=bus.env)
        s.wait_page(layout)
        s.connect(layout, server.url)
        s.wait_colour(BLUE, "the dark variant the desktop asked for at start")
        for value, colour, what in ((2, GREEN, "light"), (1, BLUE, "dark"),
                                    (0, GREEN, "no preference")):
            desktop.set_colour_scheme(value)
            s.wait_colour(colour, f"the page's colours after the desktop switched to {what}")
        s.close()
        server.close()


def case_idle_portal(ctx):
    idle(ctx, "portal")


def case_idle_screensaver(ctx):
    idle(ctx, "screensaver")


def case_idle_compositor(ctx):
    idle(ctx, "compositor")


def case_process_kills(ctx):
    """The web process killed on the connection page, on the server's page and while the clip
    plays: each time the page that was shown comes back by itself and takes input, and a hold
    on idle does not outlive the process."""
    with desktop_session(ctx, "portal") as (bus, desktop):
        p = Player(ctx, bus)
        p.leave()

        def connection_page():
            p.session.wait_page(p.layout)
            return lambda: p.open("session")  # it takes an address and connects

        def server_page():
            before = p.server.count("ready")
            return lambda: (p.server.wait_report("ready", before), p.press("playing"),
                            p.press("pause"))

        def playing():
            p.press("playing")
            wait_until(lambda: desktop.holds(p.pid), 30, "the hold while playing")
            before = p.server.count("ready")
            return lambda: (p.server.wait_report("ready", before),
                            wait_until(lambda: not desktop.holds(), 15,
                                       f"the holds to go with the process: {desktop.holds()}"),
                            p.press("playing"))

        rows = [("the connection page", connection_page), ("the server's page", server_page),
                ("playback", playing)]
        for what, prepare in rows:
            back_and_usable = prepare()
            killed = kill_web_processes(p.pid)
            wait_until(lambda: [q for q in web_processes(p.pid) if q not in killed], 30,
                       f"a new web process after the kill on {what}")
            if what == "the connection page":
                p.session.wait_page(p.layout)
            back_and_usable()
            check(p.session.client.process.poll() is None, f"the client ended after {what}")
            print(f"killed {killed} on {what}: back and usable")
            time.sleep(SETTLE + 1)  # the next kill is a new event, not one right after
        p.press("pause")
        p.close()


def case_crash_loop(ctx):
    """Killed again right after it came back, the server's page is not loaded a third time: the
    connection page shows, as on a fresh start, and connects. When even the connection page
    dies right after, the client ends with its report instead of a frozen window."""
    with desktop_session(ctx, "portal") as (bus, desktop):
        p = Player(ctx, bus)
        requests = lambda: [q for q in p.server.paths() if q.startswith("/session")]
        before = len(requests())
        first = kill_web_processes(p.pid)
        # Killed again as soon as the page is being loaded again. (Not before: a web process
        # killed while it is still being started takes the engine's launcher down with it.)
        wait_until(lambda: len(requests()) > before, 30, "the server's page to be loaded again")
        second = kill_web_processes(p.pid, spared=first)
        p.session.wait_page(p.layout)
        check(p.session.client.process.poll() is None, "the client ended after the crash loop")
        before = len(requests())
        p.display.click(*p.session.at(p.layout["connect"]))  # the saved address is filled in
        wait_until(lambda: len(requests()) > before, 30,
                   "Connect on the connection page after the crash loop")
        print(f"killed {first}, then {second} while the page loaded again: the connection page")
        p.close()

        # The connection page itself dying each time it has come back.
        p.start()
        killed = kill_web_processes(p.pid)
        for _ in range(2):
            # The window still shows the old frame, so the new process is given a moment to
            # start up before it is killed (see above); it has loaded the page, or is loading
            # it, either way right away.
            wait_until(lambda: [q for q in web_processes(p.pid) if q not in killed], 30,
                       "the web process of the connection page loaded again")
            time.sleep(2)
            killed += kill_web_processes(p.pid, spared=killed)
        code, err = p.session.client.wait(60)
        check(code == 1, f"the client ended with status {code}, not 1: {err}")
        reports = [l for l in err.splitlines() if l.startswith("korvinel:")]
        check(len(reports) == 3 and reports[-1].endswith("giving up"),
              f"the client's reports: {reports}")


if __name__ == "__main__":
    main({name[5:]: f for name, f in globals().items() if name.startswith("case_")})
