"""What a media server's web player relies on, in the real client on each drawing path, from a
server page (media/subtitles.html): video frame callbacks come for every frame that reaches the
screen, also after a pause, and stop when cancelled, wherever the video lives (the document, a
player element's closed shadow root, no document at all with a canvas showing it, a frame of
another origin); a run of them goes as the standard has it; a removed video waiting for one is
collected; an ASS subtitle drawn by jassub (which times its frames by those callbacks) shows over
a playing video; a `<track default>` subtitle shows, in a shadow root and a frame too, unless the
page chose another track or turned it off, or the user turned subtitles off in the engine's own
controls before a track joined. What shows is read off the screen.
Usage: media_pages.py software|accelerated KORVINEL_BINARY HARNESS_BINARY"""

import collections
import subprocess
import time
from pathlib import Path

from e2e import Session
from playback import MediaServer
from e2e_support import (Certificates, Failure, Profile, act_until, check, main,
                          page_layout, send_file, wait_for, wait_until)

HERE = Path(__file__).resolve().parent
MEDIA = HERE / "media"
JASSUB = HERE.parents[1] / "node_modules" / "jassub" / "dist"
TYPES = {".mp4": "video/mp4", ".vtt": "text/vtt; charset=utf-8", ".js": "text/javascript",
         ".wasm": "application/wasm", ".woff2": "font/woff2",
         ".html": "text/html; charset=utf-8"}
# The drawing paths: the environment and whether a GPU shows, as gtk.e2e.rendering_paths takes
# them on a machine without one.
PATHS = {
    "software": ({}, False),
    "accelerated": ({"force_gl_renderer": "Mesa Intel(R) UHD Graphics 620 (KBL GT2)",
                     "GDK_DEBUG": "gl-egl"}, True),
}
MAGENTA, YELLOW = (255, 0, 255), (255, 255, 0)
# Where the subtitles of the 640x360 video are drawn, in page coordinates: its lower half.
LOWER_HALF = (0, 180, 640, 180)
# frames.mp4: its frame number's code (10 blocks of 16 pixels on 640), repeating every 150
# frames as the clip loops.
FRAME_CODE = ("10", "16", "640", "150")


class PageServer(MediaServer):
    """The test server with the page, the media and subtitle files, jassub's files, a place for
    the page's reports, and the next address the page is to go to once it has reported."""

    def __init__(self, certs):
        self.next = None
        self.opened = 0  # where in the log the current page's requests begin
        super().__init__(certs)

    def answer(self, request):
        if self.take_report(request):
            return True
        for prefix, folder in (("/media/", MEDIA), ("/jassub/", JASSUB)):
            if request.path.startswith(prefix):
                name = request.path[len(prefix):]
                path = folder / name
                if "/" in name or not path.is_file():
                    request.send_error(404)
                else:
                    send_file(request, path, TYPES[path.suffix])
                return True
        send_file(request, MEDIA / "subtitles.html", TYPES[".html"])
        return True

    def report(self, what, timeout=90):
        def found():
            errors = [r for r in self.reports if r["what"] == "error"]
            check(not errors, f"the page failed: {errors}")
            return next((r for r in self.reports if r["what"] == what), None)
        try:
            return wait_until(found, timeout, f"the page's report {what!r}")
        except Failure as failure:
            slow = [r for r in self.reports if r["what"] == "slow"]
            asked = collections.Counter(self.paths()[self.opened:])
            raise Failure(f"{failure}; the requests since the page was asked for: {dict(asked)}; "
                          f"the page while it waited to play: {slow[-2:]}") from None


def colour_pixels(path, colour):
    """How many pixels of a picture are near the colour."""
    text = subprocess.run(
        ["convert", str(path), "-fuzz", "12%", "-fill", "black", "+opaque", f"rgb{colour}",
         "-fill", "white", "-opaque", f"rgb{colour}", "-format", "%[fx:round(mean*w*h)]",
         "info:"], check=True, capture_output=True, text=True).stdout
    return int(text)


class Pages:
    """One client on one drawing path, taken from page to page of the test server."""

    def __init__(self, ctx, path_name):
        env, gpu = PATHS[path_name]
        d = ctx["display"]
        self.ctx, self.shots, self.path_name = ctx, 0, path_name
        certs = Certificates(ctx["work"])
        layout = page_layout(ctx["harness"], d, Profile(ctx["work"], "layout"))
        self.server = PageServer(certs)
        self.session = Session(ctx, Profile(ctx["work"]), certs, extra_env=env, gpu=gpu)
        self.session.wait_page(layout)
        self.first = True
        self.layout = layout

    def open(self, path):
        """The page at `path`: typed into the connection page the first time, then by the
        connection page again (Alt+Left leads back to it)."""
        self.server.reports.clear()
        self.server.opened = len(self.server.log)
        if not self.first:
            act_until(lambda: self.session.display.key("alt+Left"),
                      lambda: self.session.page_painted(self.layout), 8, 40,
                      "Alt+Left to lead back to the connection page")
        self.first = False
        # A click or key can be lost on a loaded machine: the address is typed in again until
        # the page is asked for.
        act_until(lambda: self.session.connect(self.layout, self.server.url + path.lstrip("/")),
                  lambda: ("GET", path) in self.server.log, 15, 75,
                  f"the client to ask for {path}")

    def colours(self, name):
        """The magenta and yellow pixels in the lower half of the video, as on the screen now."""
        self.shots += 1
        shot = self.session.shot(f"{name}-{self.shots}", LOWER_HALF)
        return colour_pixels(shot, MAGENTA), colour_pixels(shot, YELLOW)

    def close(self):
        self.session.close()
        self.server.close()


def frame_callbacks(path):
    """At least one callback for every frame that reached the screen in 2 s of play after a pause
    of 3 s (frame_watch reads each frame's number off the window, with the time it came), each
    with standard metadata, and none after the page cancelled its callback."""
    return lambda pages: check_frame_callbacks(pages, path)


def check_frame_callbacks(pages, path):
    pages.open(path)
    watch_tool = Path(pages.ctx["harness"]).parent / "korvinel_frame_watch"
    ready = pages.server.report("ready")
    check(ready["beforePause"] > 0, "no callback came before the pause")
    watch = subprocess.Popen([str(watch_tool), str(pages.session.window), *FRAME_CODE, "--times"],
                             env={**pages.session.display.env, "PATH": "/usr/bin:/bin"},
                             stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    end = pages.server.report("end")
    out, _ = watch.communicate("")
    check(end["supported"], "the page has no requestVideoFrameCallback")
    seen = [float(line.split()[2]) for line in out.splitlines() if line.startswith("frame ")]
    on_screen = sum(1 for at in seen if end["start"] <= at < end["end"])
    metadata = end["metadata"]
    check(len(metadata) >= 2, f"{len(metadata)} callbacks for {on_screen} frames on the screen")
    covered = metadata[-1]["presentedFrames"] - metadata[0]["presentedFrames"] + 1
    print(f"{on_screen} frames on the screen, {len(metadata)} callbacks covering {covered} frames "
          f"and {end['updates']} rendering updates in the page's two seconds; "
          f"frame_watch: {out.splitlines()[-1]}")
    # Frames for the comparison to tell something. How many reach the screen is the machine's
    # speed: under a load average of 10, the page was updated 20 times in the 2 s on the software
    # path, and 4 frames reached the screen on the accelerated one (drawn by llvmpipe) while the
    # page was updated 105 times. The callbacks are checked against what did show.
    check(on_screen >= 2, f"{on_screen} frames reached the screen in 2 s: {out}")
    # A callback comes at most once per rendering update: where two frames came within one
    # update of a busy machine's page they share a callback, whose presentedFrames counts both.
    # So every frame on the screen is accounted for by the callbacks' presentedFrames (a frame at
    # one end of the two seconds may have its callback just outside them), and most frames get a
    # callback of their own.
    check(covered >= on_screen - 2,
          f"the callbacks' presentedFrames cover {covered} frames, {on_screen} reached the screen")
    check(len(metadata) >= min(on_screen, end["updates"]) * 3 // 4,
          f"{len(metadata)} callbacks for {on_screen} frames on the screen and "
          f"{end['updates']} rendering updates")
    for before, after in zip(metadata, metadata[1:]):
        check(after["presentedFrames"] > before["presentedFrames"],
              f"presentedFrames did not grow: {before} then {after}")
        check(after["mediaTime"] >= before["mediaTime"] and after["now"] > before["now"],
              f"the media time or the time went back: {before} then {after}")
    for m in metadata:
        check((m["width"], m["height"]) == (640, 360), f"the frame's size: {m}")
        check(m["expectedDisplayTime"] >= m["presentationTime"] > 0, f"the frame's times: {m}")
    cancelled = pages.server.report("cancelled")
    check(cancelled["playing"], "the video stopped playing after the cancel")
    check(cancelled["after"] == 0, f"{cancelled['after']} callbacks came after the cancel")


def frame_run(pages):
    """One run of callbacks as the standard has it: a callback cancelled by its sibling does not
    run; an animation frame asked for by a callback comes in the same rendering update; a
    callback asked for during the run waits for the next frame; after a new source, the next
    callback is for a frame of it."""
    pages.open("/run")
    run = pages.server.report("run")
    check(not run["siblingRan"], "a callback its sibling cancelled ran")
    check("first" in run and "next" in run, f"the callbacks did not come: {run}")
    check(run.get("frameAsked") == run["first"]["now"],
          f"the animation frame asked for by a callback came in another update: {run}")
    check(run["next"]["presentedFrames"] > run["first"]["presentedFrames"]
          and run["next"]["now"] > run["first"]["now"],
          f"a callback asked for during the run came for the same frame: {run}")
    new_source = run["newSource"]
    check(new_source is not None, "no callback came after a new source")
    check((new_source["width"], new_source["height"]) == (320, 180),
          f"the first callback after a new source was not for its frame: {new_source}")


def removed_collected(path, judged):
    """Videos that leave the page with a callback waiting (or, to compare, none) are collected
    (the page's FinalizationRegistry sees them go while the page allocates). The engine's
    collector may keep any one object a while (it scans stacks conservatively), so the page
    removes several: a script that keeps removed videos alive keeps all of them. Only the
    software path's videos with a callback waiting are judged, as only there the client's
    script holds their callbacks; the others tell what the engine did."""
    return lambda pages: check_collected(pages, path, judged)


def check_collected(pages, path, judged):
    pages.open(path)
    removed = pages.server.report("removed")
    told = (f"{path}: {removed['collected']} of {removed['of']} removed videos collected after "
            f"{removed['after']} ms")
    print(told)
    if judged and pages.path_name == "software":
        check(removed["collected"] > 0, f"none was collected: {told}")


def ass_subtitle(pages):
    """jassub's subtitle block, magenta, drawn over the playing video."""
    check((JASSUB / "jassub.es.js").is_file(),
          f"jassub is not installed in {JASSUB}: run npm ci (scripts/deps.sh test does)")
    pages.open("/ass")
    playing = pages.server.report("playing")
    check(playing["frameCallbacks"], "the page has no requestVideoFrameCallback")
    drawn = wait_for(lambda: pages.colours("ass")[0] > 20000, 30)
    check(drawn, f"jassub's subtitle is not on the screen: {pages.colours('ass')} magenta and "
                 "yellow pixels")


def track_shows(variant, modes, shown, path=None):
    """A page with two subtitle tracks (the first `default`, cues magenta; the second yellow)
    and a `default` metadata track: the track that should show is drawn on the screen over the
    playing video, the other is not, and the modes are as HTML's selection leaves them."""
    def case(pages):
        pages.open(path or f"/vtt/{variant}")
        playing = pages.server.report("playing")
        check(playing["modes"] == modes, f"{variant}: the tracks' modes are {playing['modes']}, "
                                         f"not {modes}")
        if shown:
            colour = 0 if shown == "magenta" else 1
            seen = wait_for(lambda: pages.colours(variant)[colour] > 1000, 20)
            check(seen, f"{variant}: no {shown} cue on the screen: {pages.colours(variant)}")
        # The other track, or both, stay off the screen the while the video plays on.
        for _ in range(4):
            magenta, yellow = pages.colours(variant)
            check(shown == "magenta" or magenta < 50, f"{variant}: {magenta} magenta pixels")
            check(shown == "yellow" or yellow < 50, f"{variant}: {yellow} yellow pixels")
    return case


# Where the engine's own controls show their menu button, on the 640x360 video; and where, from
# it, the menu's "Subtitles" and that submenu's "Off" are (the submenu's last item, "b", 90
# pixels below "Off").
MENU_BUTTON = (610, 338)
SEEK_BAR = (336, 338)
SUBTITLES, OFF = (47, 21), (47, 51)
MENU_MARGIN = 8


def captions_off(pages):
    """The user turns subtitles off in the engine's own controls (its menu, "Subtitles", "Off")
    while the default track shows; a `default` track that joins the video afterwards stays off,
    on the screen too."""
    pages.open("/vtt/off")
    shown = pages.server.report("default shown")
    check(shown["modes"] == ["showing", "disabled", "hidden"],
          f"the default track did not show first: {shown['modes']}")
    session = pages.session
    button = session.at(MENU_BUTTON)

    def shows(offset, brightness=200):
        """Whether the menu is drawn at this offset from the button (outside the window, where
        the screen is black without it), or the controls' seek bar (grey or white on the dark
        video)."""
        session.shots += 1
        shot = session.display.screenshot(f"menu-{session.shots}")
        point = button[0] + offset[0], button[1] + offset[1]
        return min(session.display.pixel(shot, *point)) > brightness

    def pick_off():
        session.display.key("Escape")  # a menu a lost click left open
        # The controls show while the pointer moves over the video.
        for x in (300, 340):
            session.display.x("xdotool", "mousemove", *map(str, session.at((x, 180))))
        if not wait_for(lambda: shows((SEEK_BAR[0] - MENU_BUTTON[0], 0), 90), 8):
            return
        session.display.click(*button)
        # The menu's left margin, beside "Subtitles" and then beside the longer submenu's last
        # item.
        if wait_for(lambda: shows((MENU_MARGIN, SUBTITLES[1])), 8):
            session.display.click(button[0] + SUBTITLES[0], button[1] + SUBTITLES[1])
            if wait_for(lambda: shows((MENU_MARGIN, OFF[1] + 90)), 8):
                session.display.click(button[0] + OFF[0], button[1] + OFF[1])
    act_until(pick_off, lambda: pages.server.reports_of("playing"), 10, 60,
              "the user's \"Off\" in the engine's captions menu to turn the subtitles off")
    playing = pages.server.report("playing")
    check(playing["modes"] == ["disabled", "disabled", "hidden", "disabled"],
          f"a default track that joined after the user's \"Off\" changed the modes: "
          f"{playing['modes']}")
    for _ in range(4):
        magenta, yellow = pages.colours("off")
        check(magenta < 50 and yellow < 50,
              f"subtitles show after the user's \"Off\": {magenta} magenta and {yellow} yellow "
              "pixels")


CASES = [  # what is checked on each path, in order, in one client
    ("frame callbacks", frame_callbacks("/frames/document")),
    ("frame callbacks in a shadow root", frame_callbacks("/frames/shadow")),
    ("frame callbacks of a video drawn into a canvas", frame_callbacks("/frames/canvas")),
    ("frame callbacks in a frame of another origin", frame_callbacks("/framed/frames/document")),
    ("a run of frame callbacks", frame_run),
    ("removed videos without a callback (the engine's own)", removed_collected("/removed/none", False)),
    ("removed videos with a callback waiting are collected", removed_collected("/removed", True)),
    ("ASS subtitle by jassub", ass_subtitle),
    ("default track", track_shows("default", ["showing", "disabled", "hidden"], "magenta")),
    ("the page chose another", track_shows("other", ["disabled", "showing", "hidden"], "yellow")),
    ("the page disabled it", track_shows("disabled", ["disabled", "disabled", "hidden"], None)),
    ("default track in a shadow root", track_shows("default", ["showing", "disabled", "hidden"],
                                                   "magenta", "/vtt/default/shadow")),
    ("default track in a frame of another origin",
     track_shows("default", ["showing", "disabled", "hidden"], "magenta", "/framed/vtt/default")),
    ("the user turned subtitles off, then a track joined", captions_off),
]


def run_path(ctx, path_name):
    pages = Pages(ctx, path_name)
    failed = []
    try:
        for name, case in CASES:
            try:
                case(pages)
                print(f"{path_name}: {name}: ok")
            except Exception as failure:  # noqa: BLE001  (each row reports on its own)
                failed.append(f"{name}: {failure}")
                print(f"{path_name}: {name}: FAILED {failure}")
    finally:
        pages.close()
    check(not failed, f"on the {path_name} path:\n" + "\n".join(failed))


if __name__ == "__main__":
    main({name: (lambda ctx, name=name: run_path(ctx, name)) for name in PATHS})
