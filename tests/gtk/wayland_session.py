"""Headless Wayland sessions for the end-to-end tests, beside the X11 one (e2e_support.Display),
with the same face: env, windows(pid), wait_window, geometry, screenshot, pixel, click, key,
type, focused, close_window, plus what only a compositor knows (app_id, fullscreen, idle).

- sway (wlroots) with the headless backend and the pixman renderer, one 1920x1080 output. It
  refuses to run as root, so it runs as an unprivileged user that this module creates, in a
  runtime folder that user owns; the tests (root) reach its sockets by path. Screenshots with
  grim, keys with wtype (the virtual-keyboard protocol), clicks with a virtual pointer of our
  own (virtual_pointer.py), windows from `swaymsg -t get_tree`.
- weston with its headless backend and pixman, for painting and window state: screenshots with
  weston-screenshooter, windows from its scene graph (`weston-debug scene-graph`); it offers no
  way to send input, so cases that type or click run under sway.

A seat has keyboard and pointer capability only while a device of that kind is attached, and a
client binds its keyboard and pointer only after it hears of the capability. A headless
compositor has no devices: each wtype would bring its keyboard, type, and take it away before
the client had bound one. So the session keeps one virtual keyboard and one virtual pointer
attached from the start, as a desktop has its real ones."""

import json
import os
import pwd
import re
import shutil
import subprocess
import tempfile
from pathlib import Path

from e2e_support import TITLE, Failure, pixel, run, wait_until
from virtual_pointer import VirtualPointer

USER = "korvinel-wayland"
# Runtime folders are not under /tmp: the engine's sandbox gives its web processes a /tmp of
# their own. The compositor's and the client's are on one file system, so that the socket can
# be linked from one into the other.
RUNTIME_BASE = "/run/user" if Path("/run/user").is_dir() else "/run"
WIDTH, HEIGHT = 1920, 1080


def test_user():
    """The unprivileged user the compositor runs as, created on first use."""
    try:
        return pwd.getpwnam(USER)
    except KeyError:
        # Another test may create it at the same moment; either way it exists afterwards.
        subprocess.run(["useradd", "--system", "--user-group", "--no-create-home",
                        "--home-dir", "/nonexistent", "--shell", "/usr/sbin/nologin", USER],
                       capture_output=True)
        return pwd.getpwnam(USER)


# xdotool's modifier names as wtype's.
MODIFIERS = {"alt": "alt", "ctrl": "ctrl", "shift": "shift", "super": "logo"}


def wtype_args(combination):
    """xdotool's "ctrl+shift+i" as wtype's arguments: modifiers down, the key, modifiers up."""
    *mods, key = combination.split("+")
    down = [a for m in mods for a in ("-M", MODIFIERS[m.lower()])]
    up = [a for m in reversed(mods) for a in ("-m", MODIFIERS[m.lower()])]
    return down + ["-k", key] + up


class WaylandDisplay:
    """What both compositors share: a runtime folder, the client's environment, screenshots."""

    kind = "wayland"
    pointer = None

    def __init__(self, work):
        self.work = work

    def client_env(self, socket):
        """The client's runtime folder with the compositor's socket in it, named by
        WAYLAND_DISPLAY relative to it, as a Wayland session has them: the toolkit does not try
        Wayland without a runtime folder, and the engine's sandbox lets its web processes reach
        the display only at that place. A test's session bus goes into the same folder."""
        self.socket = socket
        self.client_runtime = Path(tempfile.mkdtemp(prefix="korvinel-session-", dir=RUNTIME_BASE))
        os.link(socket, self.client_runtime / "wayland-0")
        self.env = {"WAYLAND_DISPLAY": "wayland-0", "GDK_BACKEND": "wayland",
                    "XDG_RUNTIME_DIR": str(self.client_runtime)}
        self.name = str(socket)

    def tool_env(self):
        return {**os.environ, **self.env}

    def close(self):
        shutil.rmtree(self.client_runtime, ignore_errors=True)

    def pixel(self, path, x, y):
        return pixel(path, x, y)

    def screen_size(self):
        return WIDTH, HEIGHT

    def wait_window(self, pid, timeout=30):
        return wait_until(lambda: (self.windows(pid) or [None])[0], timeout, "the client's window")

    # views() is each compositor's list of application windows: {"id", "pid", "name",
    # "app_id", "rect", ...}.

    def view(self, window):
        return next((v for v in self.views() if v["id"] == window), None)

    def windows(self, pid=None):
        return [v["id"] for v in self.views()
                if v.get("name") == TITLE and (pid is None or v["pid"] == pid)]

    def app_id(self, window):
        return self.view(window)["app_id"]


class SwayDisplay(WaylandDisplay):
    kind = "sway"

    def __init__(self, work):
        super().__init__(work)
        user = test_user()
        # Not under the work folder: the user must be able to reach its own runtime folder.
        self.runtime = Path(tempfile.mkdtemp(prefix="korvinel-sway-", dir=RUNTIME_BASE))
        config = self.runtime / "config"
        # Windows float at the size they ask for, as on a desktop that does not tile; no
        # borders of the compositor's own (the toolkit draws its own title bar).
        config.write_text(f"output HEADLESS-1 mode {WIDTH}x{HEIGHT} position 0 0\n"
                          "xwayland disable\n"
                          "default_border none\ndefault_floating_border none\n"
                          "for_window [app_id=\".*\"] floating enable\n")
        for p in (self.runtime, config):
            os.chown(p, user.pw_uid, user.pw_gid)
        self.runtime.chmod(0o700)
        self.log = open(work / "sway.log", "w")
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": str(self.runtime),
               "XDG_RUNTIME_DIR": str(self.runtime), "WLR_BACKENDS": "headless",
               "WLR_RENDERER": "pixman", "WLR_LIBINPUT_NO_DEVICES": "1"}
        self.sway = subprocess.Popen(
            ["setpriv", f"--reuid={user.pw_uid}", f"--regid={user.pw_gid}", "--clear-groups",
             "sway", "-c", str(config)], env=env, cwd=self.runtime, stdout=self.log,
            stderr=subprocess.STDOUT)
        sockets = wait_until(lambda: self._sockets(), 30, "sway's sockets")
        self.client_env(sockets[0])
        self.env["SWAYSOCK"] = str(sockets[1])
        self.keyboard = None
        self.hold_keyboard()
        self.pointer = VirtualPointer(self.socket, WIDTH, HEIGHT)
        wait_until(lambda: self.seat()["capabilities"] == 3, 10, "a keyboard and a pointer on "
                   "sway's seat")

    def keyboards(self):
        return sum(d["type"] == "keyboard" for d in self.seat()["devices"])

    def hold_keyboard(self):
        """A keyboard attached for the whole session (wtype sleeping for a day). Sway makes the
        keyboard attached last the seat's, and a wtype that ends leaves the seat with none
        until another is attached: clients started then get no keymap, and Chromium ends on a
        segmentation fault. So after each wtype a fresh one is attached before the last goes."""
        before = self.keyboards()
        held = subprocess.Popen(["wtype", "-s", str(24 * 3600 * 1000)], env=self.tool_env())
        wait_until(lambda: self.keyboards() > before, 10, "a keyboard on sway's seat")
        if self.keyboard:
            self.keyboard.terminate()
            self.keyboard.wait()
        self.keyboard = held

    def _sockets(self):
        if self.sway.poll() is not None:
            raise Failure(f"sway ended with status {self.sway.returncode}; see {self.log.name}")
        wayland = [p for p in self.runtime.glob("wayland-*") if not p.name.endswith(".lock")]
        ipc = list(self.runtime.glob("sway-ipc.*.sock"))
        return wayland and ipc and (wayland[0], ipc[0])

    def close(self):
        self.pointer.close()
        for p in (self.keyboard, self.sway):
            p.terminate()
            p.wait()
        self.log.close()
        shutil.rmtree(self.runtime, ignore_errors=True)
        super().close()

    def msg(self, *args):
        return json.loads(run(["swaymsg", "--raw", *args], env=self.tool_env()))

    def seat(self):
        return self.msg("-t", "get_seats")[0]

    def views(self):
        """Every application window in sway's tree, tiled or floating."""
        found, nodes = [], [self.msg("-t", "get_tree")]
        while nodes:
            node = nodes.pop()
            if node.get("pid"):
                found.append(node)
            nodes += node.get("nodes", []) + node.get("floating_nodes", [])
        return found


    def geometry(self, window):
        rect = self.view(window)["rect"]
        return {k: rect[k] for k in ("x", "y", "width", "height")}

    def origin(self, window):
        """Where the window's surface starts: its window geometry (the rectangle sway places)
        lies inside the surface, past the shadow the toolkit draws."""
        view = self.view(window)
        return (view["rect"]["x"] - view["geometry"]["x"],
                view["rect"]["y"] - view["geometry"]["y"])


    def fullscreen(self, window):
        return self.view(window)["fullscreen_mode"] != 0

    def idle_inhibited(self, window):
        """Whether the window holds off idle through the idle-inhibit protocol."""
        view = self.view(window)
        return bool(view and view["inhibit_idle"])

    def focused(self):
        return next((v["id"] for v in self.views() if v.get("focused")), None)

    def screenshot(self, name):
        path = self.work / f"{name}.png"
        run(["grim", str(path)], env=self.tool_env())
        return path

    def click(self, x, y):
        self.pointer.click(x, y)

    def key(self, *keys):
        for k in keys:
            run(["wtype", "-d", "60", *wtype_args(k)], env=self.tool_env())
        self.hold_keyboard()

    def type(self, text):
        run(["wtype", "-d", "30", "--", text], env=self.tool_env())
        self.hold_keyboard()

    def close_window(self, window):
        """As the compositor's close binding does: it asks the window to close."""
        self.msg(f"[con_id={window}]", "kill")


class WestonDisplay(WaylandDisplay):
    kind = "weston"

    def __init__(self, work):
        super().__init__(work)
        self.runtime = Path(tempfile.mkdtemp(prefix="korvinel-weston-", dir=RUNTIME_BASE))
        self.runtime.chmod(0o700)
        self.log = open(work / "weston.log", "w")
        self.weston = subprocess.Popen(
            ["weston", "--backend=headless-backend.so", "--use-pixman", "--debug",
             f"--width={WIDTH}", f"--height={HEIGHT}", "--socket=wayland-korvinel",
             "--idle-time=0"],
            env={"PATH": os.environ.get("PATH", "/usr/bin:/bin"),
                 "XDG_RUNTIME_DIR": str(self.runtime)},
            cwd=self.runtime, stdout=self.log, stderr=subprocess.STDOUT)
        socket = self.runtime / "wayland-korvinel"
        wait_until(lambda: self._up(socket), 30, "weston's socket")
        self.client_env(socket)
        # The shell's panel is drawn once it is up; scenes read before that miss it.
        wait_until(lambda: "panel for output" in self.scene(), 30, "weston's shell")

    def _up(self, socket):
        if self.weston.poll() is not None:
            raise Failure(f"weston ended with status {self.weston.returncode}; see {self.log.name}")
        return socket.exists()

    def close(self):
        self.weston.terminate()
        self.weston.wait()
        self.log.close()
        shutil.rmtree(self.runtime, ignore_errors=True)
        super().close()

    def tool_env(self):
        return {**os.environ, "XDG_RUNTIME_DIR": str(self.runtime),
                "WAYLAND_DISPLAY": self.socket.name}

    def scene(self):
        """One dump of weston's scene graph (it streams on; the first dump is enough)."""
        try:
            out = subprocess.run(["weston-debug", "scene-graph"], env=self.tool_env(),
                                 capture_output=True, text=True, timeout=1.5).stdout
        except subprocess.TimeoutExpired as stopped:
            out = stopped.stdout.decode() if stopped.stdout else ""
        return out.split("Weston scene graph at")[1] if out.count("Weston scene graph at") else ""

    VIEW = re.compile(r"View \d+ \(role xdg_toplevel, PID (\d+), surface ID (\d+), "
                      r"top-level window '(.*)' of (\S*), [^)]*\):\n\t\tposition: "
                      r"\((-?\d+), (-?\d+)\) -> \((-?\d+), (-?\d+)\)")

    def views(self):
        return [{"pid": int(m[1]), "id": int(m[2]), "name": m[3], "app_id": m[4],
                 "rect": {"x": int(m[5]), "y": int(m[6]), "width": int(m[7]) - int(m[5]),
                          "height": int(m[8]) - int(m[6])}}
                for m in self.VIEW.finditer(self.scene())]


    def geometry(self, window):
        """The surface's place, shadows of the toolkit's own decorations included."""
        return self.view(window)["rect"]

    def origin(self, window):
        g = self.geometry(window)
        return g["x"], g["y"]

    def fullscreen(self, window):
        """Whether the window covers the output (weston's scene has no word for the state)."""
        return self.geometry(window) == {"x": 0, "y": 0, "width": WIDTH, "height": HEIGHT}


    def close_window(self, window):
        raise Failure("weston headless takes no input from outside: no window can be closed")

    def screenshot(self, name):
        # weston-screenshooter writes into its working folder under a name of its own.
        shots = self.work / "weston-shots"
        shots.mkdir(exist_ok=True)
        for old in shots.glob("*.png"):
            old.unlink()
        run(["weston-screenshooter"], env=self.tool_env(), cwd=shots)
        path = self.work / f"{name}.png"
        shutil.move(next(shots.glob("*.png")), path)
        return path


def open_display(kind, work):
    """The display a test runs on: "x11" (Xvfb with openbox), "sway" or "weston"."""
    from e2e_support import Display
    return {"x11": Display, "sway": SwayDisplay, "weston": WestonDisplay}[kind](work)
