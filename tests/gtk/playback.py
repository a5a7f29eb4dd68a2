"""Media on a server page, end to end in the real client on X11 or Wayland: the files and the
MediaSource stream a media server sends play with frames decoded (and, on X11's software path,
reach the X server through shared memory the client keeps rather than a new segment a frame),
and the page's full screen takes the window to full screen and back. The page
(media/player.html) reports to the test server what it saw; the client itself is never asked.
Usage: playback.py CASE KORVINEL_BINARY HARNESS_BINARY [--display x11|sway|weston]"""

import json
import threading
from pathlib import Path

from e2e import Session
from e2e_support import (Certificates, Failure, Profile, Server, act_until, check, main,
                          page_layout, send_file, wait_until)

MEDIA = Path(__file__).resolve().parent / "media"
TYPES = {".mp4": "video/mp4", ".webm": "video/webm", ".html": "text/html; charset=utf-8"}


class MediaServer(Server):
    """The test server with the player page, the media files (with byte ranges, which media
    engines ask for) and a place where the page posts its reports."""

    def __init__(self, certs):
        self.reports = []
        super().__init__(certs, self.answer)

    def take_report(self, request):
        """Keeps a report the page posts (JSON to /report); False for any other request."""
        if request.command != "POST" or request.path != "/report":
            return False
        body = request.rfile.read(int(request.headers["Content-Length"]))
        self.reports.append(json.loads(body))
        request.send_response(204)
        request.end_headers()
        return True

    def answer(self, request):
        if self.take_report(request):
            return True
        media = request.path.startswith("/media/")
        name = request.path[len("/media/"):] if media else "player.html"
        path = MEDIA / name
        if "/" in name or not path.is_file():
            request.send_error(404)
            return True
        send_file(request, path, TYPES[path.suffix])
        return True

    def report(self, what, timeout=150):
        return wait_until(lambda: next((r for r in self.reports if r["what"] == what), None),
                          timeout, f"the page's report {what!r}")

    def reports_of(self, what):
        return [r for r in self.reports if r["what"] == what]


def open_page(ctx, path):
    """The real client, connected through its connection page to the test server's `path`."""
    d, profile = ctx["display"], Profile(ctx["work"])
    certs, layout = Certificates(ctx["work"]), page_layout(ctx["harness"], d, profile)
    server = MediaServer(certs)
    s = Session(ctx, profile, certs)
    s.wait_page(layout)
    s.connect(layout, server.url + path)
    return s, server


# The reports each page sends: /files plays the MP4 and the WebM file, /mse streams both.
PLAYBACK = {"files": ("mp4", "webm"), "mse": ("mse-mp4", "mse-webm")}


def faults(what, result):
    """What is wrong with one report of the page, as sentences; none when it played."""
    if "error" in result:
        return [f"{what}: {result['error']} ({result})"]
    found = []
    if "canPlay" in result and result["canPlay"] != "probably":
        found.append(f"{what}: canPlayType says {result['canPlay']!r}")
    # Three seconds of playing: the clock moved on and frames were decoded at the file's size.
    if result["played"] < 2.0:
        found.append(f"{what}: played only {result['played']:.2f} s")
    if result["frames"] < 25:
        found.append(f"{what}: only {result['frames']} frames decoded")
    if result["width"] != 320:
        found.append(f"{what}: the picture is {result['width']} wide, not 320")
    # The fixtures carry a steady tone (amplitude 1/8); silence means no sound was decoded.
    if result["audioTracks"] != 1 or result["loudest"] < 0.03:
        found.append(f"{what}: {result['audioTracks']} audio tracks, loudest {result['loudest']}")
    return found


def shared_segments(pid):
    """The System V shared-memory segments the process has mapped, as {id: bytes}."""
    found = {}
    for line in Path(f"/proc/{pid}/maps").read_text().splitlines():
        fields = line.split()
        if len(fields) >= 6 and fields[5].startswith("/SYSV"):
            start, end = (int(v, 16) for v in fields[0].split("-"))
            found[int(fields[4])] = end - start
    return found


class SegmentWatch:
    """Samples a process's shared-memory segments every 20 ms until stopped."""

    def __init__(self, pid):
        self.pid, self.samples, self.stop = pid, [], threading.Event()
        self.thread = threading.Thread(target=self.run, daemon=True)
        self.thread.start()

    def run(self):
        while not self.stop.wait(0.02):
            self.samples.append(shared_segments(self.pid))

    def finish(self):
        self.stop.set()
        self.thread.join()
        return self.samples


def check_frame_memory(samples):
    """Every frame the window draws reached the X server through one shared-memory segment that
    stayed mapped: per-frame segments (a round trip to the server and a frame's worth of fresh
    pages for the kernel to zero-fill, every frame) are what the client keeps from happening."""
    big = [{k for k, size in sample.items() if size >= 1 << 20} for sample in samples]
    kept = set.intersection(*big) if big else set()
    came = set().union(*big) - kept
    print(f"shared memory: {len(samples)} samples, kept {sorted(kept)}, came and went {len(came)}")
    check(len(samples) > 100, f"only {len(samples)} samples of the client's memory")
    check(kept, f"no shared-memory segment stayed mapped through the play; {len(came)} came "
                f"and went")
    check(len(came) <= 2, f"{len(came)} shared-memory segments came and went beside the kept "
                          f"one")


def playback(ctx, path, watch_frame_memory=False):
    s, server = open_page(ctx, path)
    try:
        watch = SegmentWatch(s.client.pid) if watch_frame_memory else None
        found = []
        for what in PLAYBACK[path]:
            result = server.report(what)["result"]
            print(what, json.dumps(result))
            if min(result.get("fragments", [3])) < 3:
                found.append(f"{what}: only {result['fragments']} fragments appended")
            found += faults(what, result)
        check(not found, "\n".join(found))
        if watch:
            check_frame_memory(watch.finish())
        s.close()
    finally:
        server.close()


def case_files(ctx):
    # Shared memory with the X server is X11's; a Wayland compositor takes the toolkit's own
    # buffers.
    playback(ctx, "files", watch_frame_memory=ctx["display"].kind == "x11")


def case_mse(ctx):
    playback(ctx, "mse")


def case_fullscreen(ctx):
    """A click on the page's button makes the window cover the screen; Esc puts it back, and
    so does the page leaving full screen itself."""
    d = ctx["display"]
    s, server = open_page(ctx, "player")
    try:
        server.report("ready")
        window = d.geometry(s.window)
        width, height = d.screen_size()
        screen = {"x": 0, "y": 0, "width": width, "height": height}
        # The page's own size in the window (under Wayland, less the toolkit's title bar).
        page = dict(zip(("width", "height"), s.layout["view"]))

        def wait(predicate, what, now):
            try:
                wait_until(predicate, 30, what)
            except Failure as failure:
                raise Failure(f"{failure} (now {now()})")

        def latest_view():
            """What the page saw last, by its own count: its reports can arrive out of order."""
            view = max(server.reports_of("view"), key=lambda r: r["n"], default=None)
            return view and {k: v for k, v in view.items() if k != "n"}

        def wait_geometry(expected, what):
            wait(lambda: d.geometry(s.window) == expected, what,
                 lambda: f"{d.geometry(s.window)}, the page's view {latest_view()}")

        def until_had(act, had, what):
            """Input again while the page has not had it: on a loaded machine a click or key
            can be lost on its way, which is not what this case is about."""
            act_until(act, had, 10, 40, what)

        def press_button(x, y, what):
            clicks = len(server.reports_of("click"))
            until_had(lambda: d.click(x, y), lambda: len(server.reports_of("click")) > clicks,
                      f"the page to have the click on its button {what}")

        def wait_view(fullscreen, size, what):
            wanted = {"what": "view", "fullscreen": fullscreen, "width": size["width"],
                      "height": size["height"]}
            wait(lambda: latest_view() == wanted, f"the page to see {what}", latest_view)

        for leave in ("Escape", "page"):
            press_button(window["x"] + window["width"] // 2, window["y"] + window["height"] // 2,
                         "in the window")
            wait_geometry(screen, "the window to cover the screen")
            check(d.fullscreen(s.window), "the window covers the screen but is not full screen")
            wait_view(True, screen, "full screen at the screen's size")
            if leave == "Escape":
                until_had(lambda: d.key("Escape"), lambda: not latest_view()["fullscreen"],
                          "the page to leave full screen on Escape")
            else:
                press_button(screen["width"] // 2, screen["height"] // 2, "in full screen")
            wait_geometry(window, f"the window to come back after {leave}")
            check(not d.fullscreen(s.window), "the window is back but still full screen")
            wait_view(False, page, f"the window's size again after {leave}")
        check(not server.reports_of("fullscreen-refused"), "the page was refused full screen")
        s.close()
    finally:
        server.close()


if __name__ == "__main__":
    main({name[5:]: f for name, f in globals().items() if name.startswith("case_")})
