"""Shared pieces of the end-to-end tests: a virtual display with a window manager, a test
certificate authority, an HTTPS server on loopback that logs its requests, the client started
in a private mount namespace that trusts the authority, and helpers that look at the screen."""

import http.server
import json
import os
import re
import shutil
import signal
import socket
import sqlite3
import subprocess
import tempfile
import threading
import sys
import time
from pathlib import Path

# What every suite shares (tests/common): the process tree, Xvfb, HTTPS with a test authority.
sys.path.insert(0, str(Path(__file__).resolve().parents[1]))
from common.https import Certificates, HttpsServer  # noqa: E402,F401  (the suites import them here)
from common.processes import descendants, web_processes  # noqa: E402,F401
from common.xvfb import Xvfb  # noqa: E402

TITLE = "Korvinel"
STORAGE_KEY = "korvinel.serverAddress"


def gtk_version(binary):
    """The GTK the program runs with, as the dynamic linker finds it for the program: the
    library's file is named libgtk-4.so.1.<minor * 100>.<micro>."""
    linked = run(["ldd", str(binary)])
    found = re.search(r"libgtk-4\.so\.1 => (\S+)", linked)
    if not found:
        raise Failure(f"{binary} is not linked with GTK 4:\n{linked}")
    name = Path(os.path.realpath(found[1])).name
    numbers = re.fullmatch(r"libgtk-4\.so\.1\.(\d+)\.(\d+)", name)
    if not numbers:
        raise Failure(f"cannot tell GTK's version from {name}")
    return 4, int(numbers[1]) // 100, int(numbers[2])


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def run(args, **kwargs):
    return subprocess.run(args, check=True, capture_output=True, text=True, **kwargs).stdout


def wait_until(predicate, timeout, what):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = predicate()
        if value:
            return value
        time.sleep(0.2)
    raise Failure(f"timed out after {timeout}s waiting for {what}")


def act_until(act, done, patience, timeout, what):
    """Input until it takes effect: `act`, then up to `patience` seconds for `done`, again
    while `timeout` lasts. On a loaded machine a key or click given while the page or window
    is still busy can be lost."""
    def acted():
        act()
        return wait_for(done, patience)
    wait_until(acted, timeout, what)


def wait_for(predicate, timeout):
    """Whether `predicate` came true within `timeout` seconds."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if predicate():
            return True
        time.sleep(0.2)
    return False


def send_body(request, body, content_type):
    """Answers a request with these bytes whole."""
    request.send_response(200)
    request.send_header("Content-Type", content_type)
    request.send_header("Content-Length", str(len(body)))
    request.end_headers()
    request.wfile.write(body)


def send_file(request, path, content_type):
    """Answers a request with a file, honouring one byte range as media engines ask for it; a
    player that stops reading part way is no error."""
    size = path.stat().st_size
    first, last = 0, size - 1
    wanted = re.fullmatch(r"bytes=(\d*)-(\d*)", request.headers.get("Range", ""))
    if wanted and (wanted[1] or wanted[2]):
        if wanted[1]:
            first, last = int(wanted[1]), min(int(wanted[2] or last), last)
        else:
            first = max(size - int(wanted[2]), 0)
        if first > last:
            request.send_response(416)
            request.send_header("Content-Range", f"bytes */{size}")
            request.end_headers()
            return
        request.send_response(206)
        request.send_header("Content-Range", f"bytes {first}-{last}/{size}")
    else:
        request.send_response(200)
    request.send_header("Content-Type", content_type)
    request.send_header("Accept-Ranges", "bytes")
    request.send_header("Content-Length", str(last - first + 1))
    request.end_headers()
    with open(path, "rb") as f:
        f.seek(first)
        left = last - first + 1
        try:
            while left > 0:
                data = f.read(min(left, 1 << 20))
                request.wfile.write(data)
                left -= len(data)
        except OSError:
            pass


def pixel(path, x, y):
    """The colour at (x, y) of a picture, as (r, g, b) from 0 to 255."""
    text = run(["convert", str(path), "-format", f"%[pixel:p{{{x},{y}}}]", "info:"])
    inside = text[text.index("(") + 1:text.index(")")]
    values = [v for v in inside.split(",")][:3]
    return tuple(round(float(v.rstrip("%")) * 2.55) if v.endswith("%") else int(float(v))
                 for v in values)


class Display:
    """Xvfb with openbox, which the client needs for full screen and for Alt+F4. The Wayland
    sessions (wayland_session.py) have the same face."""

    kind = "x11"

    def __init__(self, work):
        self.xvfb = Xvfb("1600x1000x24")
        self.name = self.xvfb.name
        self.env = {"DISPLAY": self.name}
        self.wm = subprocess.Popen(["openbox", "--sm-disable"], env={**os.environ, **self.env},
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        time.sleep(0.5)
        self.work = work

    def close(self):
        self.wm.terminate()
        self.wm.wait()
        self.xvfb.close()

    def x(self, *args):
        return run(list(args), env={**os.environ, **self.env})

    def windows(self, pid=None):
        args = ["xdotool", "search", "--onlyvisible", "--name", f"^{TITLE}$"]
        if pid is not None:
            args[2:2] = ["--all", "--pid", str(pid)]
        try:
            return [int(w) for w in self.x(*args).split()]
        except subprocess.CalledProcessError:
            return []

    def wait_window(self, pid, timeout=30):
        return wait_until(lambda: (self.windows(pid) or [None])[0], timeout, "the client's window")

    def origin(self, window):
        """Where the window's surface starts on the screen."""
        g = self.geometry(window)
        return g["x"], g["y"]

    def geometry(self, window):
        info = self.x("xwininfo", "-id", str(window))
        fields = {}
        for line in info.splitlines():
            if ":" in line:
                k, v = line.strip().split(":", 1)
                fields[k] = v.strip()
        return {"x": int(fields["Absolute upper-left X"]), "y": int(fields["Absolute upper-left Y"]),
                "width": int(fields["Width"]), "height": int(fields["Height"])}

    def screenshot(self, name):
        path = self.work / f"{name}.png"
        self.x("import", "-window", "root", str(path))
        return path

    def pixel(self, path, x, y):
        return pixel(path, x, y)

    def click(self, x, y):
        self.x("xdotool", "mousemove", str(x), str(y), "click", "1")

    def key(self, *keys):
        self.x("xdotool", "key", "--delay", "60", *keys)

    def type(self, text):
        self.x("xdotool", "type", "--delay", "30", text)

    def focused(self):
        return int(self.x("xdotool", "getwindowfocus").strip())

    def screen_size(self):
        size = re.search(r"Width: (\d+).*Height: (\d+)", self.x("xwininfo", "-root"), re.S)
        return int(size[1]), int(size[2])

    def fullscreen(self, window):
        return "_NET_WM_STATE_FULLSCREEN" in self.x("xprop", "-id", str(window), "_NET_WM_STATE")

    def app_id(self, window):
        """The window's class, which a desktop matches against the entry's StartupWMClass."""
        return re.findall(r'"([^"]*)"', self.x("xprop", "-id", str(window), "WM_CLASS"))[-1]

    def close_window(self, window):
        """Alt+F4, the window manager's close key, on the window made active first."""
        self.x("xdotool", "windowactivate", "--sync", str(window))
        self.key("alt+F4")


SERVER_PAGE = b"""<!doctype html>
<html><head><meta charset="utf-8"><title>Server Home</title>
<style>
  html, body { margin: 0; height: 100%; background: rgb(0, 200, 0); }
  @media (prefers-color-scheme: dark) { html, body { background: rgb(0, 0, 200); } }
</style></head>
<body><p>Korvinel test server</p></body></html>
"""


class Server:
    """HTTPS on loopback; every request that gets through TLS is logged as (method, path).
    A test's own `answer(request)` may answer a request first; it returns True if it did.
    `port` 0 takes any free port; the rest is HttpsServer's (host, certificate,
    client_certificate)."""

    def __init__(self, certs, answer=None, port=0, **tls):
        self.log = []
        server = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_POST(self):
                server.log.append(("POST", self.path))
                if not (answer and answer(self)):
                    self.send_error(405)

            def do_GET(self):
                server.log.append(("GET", self.path))
                if answer and answer(self):
                    return
                if self.path.startswith("/download/"):
                    body = b"downloaded by the test\n"
                    self.send_response(200)
                    self.send_header("Content-Type", "application/octet-stream")
                    self.send_header("Content-Disposition", 'attachment; filename="report.txt"')
                else:
                    body = SERVER_PAGE
                    self.send_response(200)
                    self.send_header("Content-Type", "text/html; charset=utf-8")
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            def log_message(self, *args):
                pass

        self.https = HttpsServer(Handler, certs, port, **tls)
        self.httpd, self.port, self.url = self.https.httpd, self.https.port, self.https.url

    def paths(self):
        return [p for _, p in self.log]

    def close(self):
        self.https.close()


class Profile:
    """A temporary home with its own XDG folders, so each test starts as a new user."""

    def __init__(self, work, name="home"):
        self.home = work / name
        self.data = self.home / "data"
        self.cache = self.home / "cache"
        self.config = self.home / "config"
        self.downloads = self.home / "Downloads"
        for p in (self.data, self.cache, self.config):
            p.mkdir(parents=True)
        (self.config / "user-dirs.dirs").write_text(f'XDG_DOWNLOAD_DIR="{self.downloads}"\n')

    def env(self):
        return {"HOME": str(self.home), "XDG_DATA_HOME": str(self.data),
                "XDG_CACHE_HOME": str(self.cache), "XDG_CONFIG_HOME": str(self.config)}

    def folder(self):
        return self.data / "com.korvinel.client"

    def saved_address(self):
        """The connection page's saved address, read from WebKit's local storage files."""
        for db in self.folder().rglob("*.sqlite3"):
            try:
                con = sqlite3.connect(f"file:{db}?mode=ro", uri=True)
                rows = con.execute("SELECT key, value FROM ItemTable").fetchall()
                con.close()
            except sqlite3.Error:
                continue
            for key, value in rows:
                if key == STORAGE_KEY:
                    return value.decode("utf-16-le") if isinstance(value, bytes) else value
        return None


def base_env(display, profile, extra=None):
    keep = {k: os.environ[k] for k in ("PATH", "LANG", "LC_ALL") if k in os.environ}
    # No session bus: the client must not depend on one.
    return {**keep, **display.env, **profile.env(), "NO_AT_BRIDGE": "1", **(extra or {})}


# Shows a GPU's render node in the kernel's DRM device class, where the machine has no DRM
# device at all: sysfs takes no new folder, so the device classes are bound anew on a memory
# file system, beside the made-up one.
SHOW_A_GPU = ('[ -d /sys/class/drm ] || { all=$(mktemp -d) && mount --bind /sys/class "$all"'
              ' && mount -t tmpfs none /sys/class && for c in "$all"/*; do'
              ' mkdir "/sys/class/${c##*/}" && mount --bind "$c" "/sys/class/${c##*/}" || exit 1;'
              ' done && mkdir -p /sys/class/drm/renderD128; }')


class Client:
    """The real program, trusting the test authority only inside its own mount namespace;
    with gpu, that namespace also shows a GPU to the program where the machine has none, and
    the folders of `read_only` are mounted read-only there, as a locked-down home or a full
    disk leaves them (the tests run as root, whom file modes do not stop)."""

    def __init__(self, binary, env, certs=None, args=(), gpu=False, read_only=()):
        steps = ['mount --bind "$0" /etc/ssl/certs/ca-certificates.crt'] if certs else []
        steps += [SHOW_A_GPU] if gpu else []
        steps += [f"mount --bind '{p}' '{p}' && mount -o remount,bind,ro '{p}'" for p in read_only]
        if steps:
            command = ["unshare", "-m", "sh", "-c", " && ".join(steps) + ' && exec "$@"',
                       str(certs.bundle) if certs else "-", str(binary), *args]
        else:
            command = [str(binary), *args]
        self.process = subprocess.Popen(command, env=env, stdout=subprocess.PIPE,
                                        stderr=subprocess.PIPE, text=True)
        self.pid = self.process.pid

    def wait(self, timeout=30):
        try:
            out, err = self.process.communicate(timeout=timeout)
        except subprocess.TimeoutExpired:
            self.kill()
            raise Failure("the client did not end")
        return self.process.returncode, err

    def kill(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGKILL)
            self.process.wait()


def page_layout(harness, display, profile):
    """Where the connection page's controls are, in page coordinates, the page's size, and
    where the page starts in the window's surface, asked of the harness (the same backend and
    page at the same window size)."""
    script = ("const box = id => document.querySelector(id).getBoundingClientRect();"
              " const r = id => { const b = box(id);"
              " return [Math.round(b.x + b.width / 2), Math.round(b.y + b.height / 2)]; };"
              " const button = box('#connection-form button');"
              " const status = box('#connection-status');"
              " return { field: r('#server-address'), connect: r('#connection-form button'),"
              " clear: r('#clear-address'), view: [innerWidth, innerHeight],"
              " connectEdge: [Math.round(button.x + 5), Math.round(button.y + button.height / 2)],"
              " status: [status.x, status.y, status.width, status.height].map(Math.round) };")
    h = Harness(harness, base_env(display, profile))
    h.command("wait-load")
    layout = json.loads(h.command("eval " + script)[3:])
    layout["page"] = h.state()["page"]
    h.close()
    return layout


class Harness:
    """The test harness executable, driven line by line."""

    def __init__(self, binary, env, certs=None, network=True):
        command = [str(binary)] if network else ["unshare", "-n", str(binary)]
        if certs is not None:
            command = ["unshare", "-m", "sh", "-c",
                       'mount --bind "$0" /etc/ssl/certs/ca-certificates.crt && exec "$@"',
                       str(certs.bundle), str(binary)]
        self.process = subprocess.Popen(command, env=env, stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE, text=True, bufsize=1)

    def command(self, line, timeout=30):
        self.process.stdin.write(line + "\n")
        self.process.stdin.flush()
        answer = []

        def read():
            answer.append(self.process.stdout.readline())

        reader = threading.Thread(target=read, daemon=True)
        reader.start()
        reader.join(timeout)
        check(answer and answer[0], f"harness gave no answer to {line!r}")
        return answer[0].rstrip("\n")

    def eval(self, script):
        reply = self.command("eval " + script)
        check(reply.startswith("ok "), f"script failed: {reply}")
        return json.loads(reply[3:])

    def list_reply(self, command):
        """The list that a command answers as "ok [json]"."""
        reply = self.command(command)
        check(reply.startswith("ok "), f"{command} failed: {reply}")
        return json.loads(reply[3:])

    def state(self):
        return json.loads(self.command("state")[3:])

    def close(self):
        try:
            self.process.stdin.write("quit\n")
            self.process.stdin.flush()
            self.process.wait(10)
        except (BrokenPipeError, subprocess.TimeoutExpired):
            self.process.kill()
            self.process.wait()


def main(cases):
    """Runs the case named on the command line: case(context) with a fresh work folder."""
    import sys
    import argparse
    from wayland_session import open_display
    parser = argparse.ArgumentParser()
    parser.add_argument("case")
    parser.add_argument("binary", type=Path)
    parser.add_argument("harness", type=Path)
    parser.add_argument("--display", choices=("x11", "sway", "weston"), default="x11")
    args = parser.parse_args()
    name, binary, harness = args.case, args.binary, args.harness
    work = Path(tempfile.mkdtemp(prefix=f"gtk-{name}-{args.display}-",
                                 dir=os.environ.get("TMPDIR", "/tmp")))
    display = open_display(args.display, work)
    context = {"binary": binary, "harness": harness, "display": display, "work": work}
    try:
        cases[name](context)
        print(f"PASS {name}")
        shutil.rmtree(work, ignore_errors=True)
    except Failure as failure:
        print(f"FAIL {name}: {failure}\n(screenshots and profile kept in {work})")
        sys.exit(1)
    finally:
        display.close()
