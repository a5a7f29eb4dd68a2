"""Video playback as the user sees it: the client against Chromium's app mode and a bare WebKitGTK
program (the engine's defaults), each playing the same clips muted, filling a 1280x820 window,
from an HTTPS server on loopback, interleaved in one run with a fresh profile for every play.

Clips (made at run time by make_playback_media.sh with ffmpeg, cached in --media):
  h264_30   1080p30 H.264/AAC, 6 Mb/s, a file
  h264_60   1080p60 H.264/AAC, 8 Mb/s, a file
  vp9_30    1080p30 VP9/Opus, a file
  mse_30    the 1080p30 H.264/AAC clip appended through MediaSource, as players stream

For each play:
  CPU       user+system time of the whole process tree and of each process, per second of
            video, from the end of the first second played to the end of the clip (the page
            reports both moments; the benchmark reads /proc as each report arrives);
  frames    on the screen: frames that reached the window, counted by frame_watch from the
            frame number each clip carries in its corner, and the numbers it skipped; in the
            page: video frame callbacks with a new media time (the page's own count), the
            engine's presentedFrames, and total and dropped frames of getVideoPlaybackQuality;
            all against the frames the clip holds;
  ms/frame  CPU time per frame that reached the screen (a program that shows fewer frames
            spends less per second of video);
  X s/s     the X server's CPU time per second of video: the frames it takes from the program,
            and the frame counter's reads of the window, which cost every program alike;
  memory    PSS of the whole tree, sampled every second: its peak, and its growth from a
            quarter into the play to the end (a leak shows there on a long play: --seconds 600).

Prints medians and ratios, and whether the goal (CPU at or below Chromium's app mode, every
frame presented) was met in this run; judges nothing else. A variant of the client joins the
run with --variant LABEL:PROGRAM or --variant LABEL:NAME=VALUE,... as in startup_bench.py.

--displays x11,sway plays every program on each display server in the same run, interleaved:
the client, Chromium (--ozone-platform=wayland on Wayland) and the bare program under Xvfb and
under headless sway (tests/gtk/wayland_session.py). The frame counter reads the window through
X11, so under sway frames are counted by the page and the engine only; "X s/s" is the display
server's CPU there (sway's).

--perf S samples the busiest processes of each program's first play of each clip for S seconds
and prints the top entries of each profile; perf's sampling costs the plays it watches a little,
so take the CPU figures from a run without it.

Usage: playback_bench.py [--runs N] [--seconds S] [--clips a,b] [--programs a,b] [--media DIR]
                         [--chromium PATH] [--perf S] [--variant SPEC]... [--displays x11,sway]
                         KORVINEL BARE_WEBKIT"""

import argparse
import json
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent))
from e2e import Session  # noqa: E402
from wayland_session import open_display  # noqa: E402
from e2e_support import (Certificates, Failure, Profile, Server, page_layout,  # noqa: E402
                         send_body, send_file, wait_until)
from bench_common import descendants, parse_variant, pss_kib, end_program  # noqa: E402

HERE = Path(__file__).resolve().parent
PAGE = HERE / "playback_page.html"
CLIPS = {"h264_30": "file", "h264_60": "file", "vp9_30": "file", "mse_30": "mse"}
CHROMIUM_FLAGS = ["--no-sandbox", "--disable-background-networking", "--disable-component-update",
                  "--no-first-run", "--window-size=1280,820", "--ignore-certificate-errors"]
TICK = os.sysconf("SC_CLK_TCK")
# The frame number in the clips' corner, as make_playback_media.sh draws it on 1920-wide video.
CODE_BITS, CODE_BLOCK = 10, 48


def role(pid, root):
    """What a process of the tree is: the programs' own names for their processes."""
    try:
        comm = Path(f"/proc/{pid}/comm").read_text().strip()
        # Chromium rewrites its command line into one string: split on spaces too.
        cmdline = Path(f"/proc/{pid}/cmdline").read_bytes().replace(b"\0", b" ").split()
    except OSError:
        return "gone"
    if pid == root:
        return "UI"
    if comm.startswith("WebKitWebProces"):
        return "web"
    if comm.startswith("WebKitNetworkPr"):
        return "network"
    if comm.startswith("WebKitGPUProces"):
        return "gpu"
    for arg in cmdline:
        if arg.startswith(b"--type="):
            kind = arg[7:].decode()
            if kind == "utility":
                for a in cmdline:
                    if a.startswith(b"--utility-sub-type="):
                        return "utility:" + a.decode().rsplit(".", 1)[-1]
            return kind
    return comm


def process_cpu(pid):
    """The process's CPU seconds so far (user and system), or None once it is gone."""
    try:
        fields = Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()
    except OSError:
        return None
    return (int(fields[11]) + int(fields[12])) / TICK


def cpu_by_process(root):
    """CPU seconds so far of each process in the tree, by pid: (role, seconds)."""
    found = {}
    for pid in descendants(root):
        seconds = process_cpu(pid)
        if seconds is not None:
            found[pid] = (role(pid, root), seconds)
    return found


class Bench:
    def __init__(self, args, work, display="x11"):
        self.args, self.work = args, work
        self.display = open_display(display, work)
        self.kind = display
        # The display server's process: Xvfb, or the compositor.
        self.server_process = self.display.xvfb.process if display == "x11" else self.display.sway
        self.runtime = work / "runtime"
        self.runtime.mkdir(mode=0o700)
        self.certs = Certificates(work)
        self.clips = json.loads((Path(args.media) / f"clips-{args.seconds}.json").read_text())
        self.reports, self.marks = [], {}
        self.profiled, self.profiles = set(), []
        self.server = Server(self.certs, self.answer)
        self.root = None  # the process tree being measured
        self.tools = Path(args.bare).resolve().parent
        harness = self.tools / "korvinel_gtk_harness"
        self.layout = page_layout(harness, self.display, Profile(work, "layout"))
        self.extra_env = {}
        self.programs = {"korvinel": str(Path(args.korvinel).resolve()), "bare": None,
                         "chromium": None}
        for spec in args.variant:
            label, program, env = parse_variant(spec, self.programs)
            if env:
                self.extra_env[label] = env
            self.programs[label] = program or self.programs["korvinel"]

    def close(self):
        self.server.close()
        self.display.close()

    def answer(self, request):
        if request.command == "POST" and request.path == "/report":
            body = json.loads(request.rfile.read(int(request.headers["Content-Length"])))
            # The CPU time at the moment the page says so, before anything else.
            if body["what"] in ("start", "end") and self.root:
                body["cpu"] = cpu_by_process(self.root)
                body["xserver"] = process_cpu(self.server_process.pid)
                body["at"] = time.monotonic()
            self.reports.append(body)
            if os.environ.get("KORVINEL_BENCH_DEBUG"):
                print(json.dumps({k: v for k, v in body.items() if k != "cpu"}), file=sys.stderr)
            request.send_response(204)
            request.end_headers()
            return True
        path = request.path.split("?", 1)[0]
        if path.startswith("/media/"):
            return self.media(request, path[len("/media/"):])
        if path.startswith("/play/"):
            send_body(request, PAGE.read_bytes(), "text/html; charset=utf-8")
            return True
        return False

    def media(self, request, name):
        clip = self.clips.get(name)
        if not clip:
            request.send_error(404)
            return True
        path = Path(self.args.media) / clip["file"]
        send_file(request, path, "video/webm" if path.suffix == ".webm" else "video/mp4")
        return True

    def report(self, what, timeout):
        def found():
            errors = [r for r in self.reports if r["what"] == "error"]
            if errors:
                raise RuntimeError(f"the page reports an error: {errors[0]['error']}")
            return next((r for r in self.reports if r["what"] == what), None)
        return wait_until(found, timeout, f"the page's report {what!r}")

    def env(self, home):
        env = {"PATH": os.environ["PATH"], "HOME": str(home), **self.display.env,
               "XDG_RUNTIME_DIR": self.runtime_dir(), "XDG_DATA_HOME": str(home / "data"),
               "XDG_CACHE_HOME": str(home / "cache"), "XDG_CONFIG_HOME": str(home / "config"),
               "NO_AT_BRIDGE": "1"}
        for k in ("LANG", "LC_ALL"):
            if k in os.environ:
                env[k] = os.environ[k]
        return env

    def runtime_dir(self):
        """The display's own runtime folder (Wayland's holds its socket), else the bench's."""
        return self.display.env.get("XDG_RUNTIME_DIR", str(self.runtime))

    def profile(self, name, clip):
        """Samples the busiest processes of the tree for --perf seconds (perf, on the CPU clock:
        no hardware counters are needed) and keeps the top entries of each."""
        cpu = cpu_by_process(self.root)
        busy = [pid for pid, (kind, _) in cpu.items()
                if kind in ("UI", "web", "renderer", "gpu-process")]
        data = self.work / f"perf-{name}-{clip}.data"
        subprocess.run(["perf", "record", "-q", "-e", "cpu-clock", "-F", "999", "-g", "-o",
                        str(data), "-p", ",".join(map(str, busy)), "--", "sleep",
                        str(self.args.perf)], check=True, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
        for pid in busy:
            lines = []
            # By library first (the engine ships without symbols), then by symbol.
            for sort, limit in (("dso", 8), ("dso,sym", 12)):
                report = subprocess.run(
                    ["perf", "report", "-i", str(data), "--stdio", "--no-children", "-g", "none",
                     "--percent-limit", "1", "--sort", sort, "--pid", str(pid)],
                    capture_output=True, text=True).stdout
                lines += [l.rstrip() for l in report.splitlines()
                          if l.strip() and not l.startswith("#")][:limit]
                lines.append("")
            if any(l.strip() for l in lines):
                self.profiles.append((f"{LABELS.get(name, name)} on {self.kind}, {cpu[pid][0]} "
                                      f"process {pid}, {clip}", lines))

    def window(self, title):
        if self.kind != "x11":
            return next((v["id"] for v in self.display.views()
                         if re.fullmatch(title, v.get("name") or "")), None)
        try:
            found = self.display.x("xdotool", "search", "--onlyvisible", "--name", title).split()
        except subprocess.CalledProcessError:
            return None
        return int(found[0]) if found else None

    def trusted(self, command):
        """The command trusting the test authority inside its own mount namespace."""
        return ["unshare", "-m", "sh", "-c",
                'mount --bind "$0" /etc/ssl/certs/ca-certificates.crt && exec "$@"',
                str(self.certs.bundle), *command]

    def play(self, name, clip):
        """One play of a clip in a fresh profile; what the page and /proc said."""
        home = Path(tempfile.mkdtemp(prefix=f"{name}-", dir=self.work))
        url = f"{self.server.url}play/{CLIPS[clip]}/{clip}"
        self.reports.clear()
        session = process = watcher = None
        samples, stop = [], threading.Event()
        try:
            if name == "chromium":
                wayland = ["--ozone-platform=wayland"] if self.kind != "x11" else []
                process = subprocess.Popen(
                    [self.args.chromium, *CHROMIUM_FLAGS, *wayland,
                     f"--user-data-dir={home / 'chromium'}",
                     f"--app={url}"], env=self.env(home), stdout=subprocess.DEVNULL,
                    stderr=subprocess.DEVNULL)
                self.root = process.pid
            elif name == "bare":
                process = subprocess.Popen(self.trusted([str(Path(self.args.bare).resolve()), url]),
                                           env=self.env(home), stdout=subprocess.DEVNULL,
                                           stderr=subprocess.DEVNULL)
                self.root = process.pid
            else:
                # The client as a new user starts it: the connection page, the server's address.
                profile = Profile(home, "profile")
                ctx = {"binary": self.programs[name], "display": self.display, "work": home}
                extra = {"XDG_RUNTIME_DIR": self.runtime_dir(), **self.extra_env.get(name, {})}
                session = Session(ctx, profile, self.certs, extra_env=extra)
                process = session.client.process
                self.root = process.pid
                # The client's output goes to pipes; keep them drained over a long play.
                for stream in (process.stdout, process.stderr):
                    threading.Thread(target=stream.read, daemon=True).start()
                session.wait_page(self.layout)
                session.connect(self.layout, url)

            title = "^Playback$" if name == "chromium" else "^Bare$"
            try:
                window = session.window if session else wait_until(
                    lambda: self.window(title), 60, f"{name}'s window")
            except Failure:
                raise RuntimeError(f"no window {title} of {name} on {self.kind}; exit status "
                                   f"{process.poll()}") from None
            clip_info = self.clips[clip]
            if self.kind == "x11":
                watcher = subprocess.Popen(
                    [str(self.tools / "korvinel_frame_watch"), str(window), str(CODE_BITS),
                     str(CODE_BLOCK), "1920", str(clip_info["period"])],
                    env={**os.environ, **self.display.env}, stdin=subprocess.PIPE,
                    stdout=subprocess.PIPE, text=True)

            def sample():
                while not stop.wait(1.0):
                    samples.append((time.monotonic(), pss_kib(self.root) / 1024))
            sampler = threading.Thread(target=sample, daemon=True)
            sampler.start()
            try:
                start = self.report("start", 90)
                if self.args.perf and (name, clip) not in self.profiled:
                    self.profiled.add((name, clip))
                    self.profile(name, clip)
                end = self.report("end", self.args.seconds * 4 + 60)
            except Exception as failure:
                raise RuntimeError(f"{name} playing {clip}: {failure}; the server answered "
                                   f"{self.server.paths()[-8:]}") from None
            stop.set()
            sampler.join()
            screen = {"presented": None, "skipped": None}
            if watcher:
                screen = dict(zip(*[iter(watcher.communicate("", timeout=10)[0].split())] * 2))
            watcher = None
        finally:
            if watcher:
                watcher.kill()
                watcher.wait()
            stop.set()
            self.root = None
            if process:
                end_program(process)
            shutil.rmtree(home, ignore_errors=True)
        video = end["currentTime"] - start["currentTime"]
        per_role = {}
        for pid, (kind, seconds) in end["cpu"].items():
            before = start["cpu"].get(pid, (kind, 0.0))[1]
            per_role[kind] = per_role.get(kind, 0.0) + (seconds - before) / video
        during = [m for t, m in samples if t >= start["at"]] or [m for _, m in samples]
        quarter = [m for t, m in samples if t >= start["at"] + (end["at"] - start["at"]) / 4]
        return {"cpu": sum(per_role.values()), "roles": per_role, "wall": end["at"] - start["at"],
                "xserver": (end["xserver"] - start["xserver"]) / video,
                "video": video, "screen": number(screen["presented"]),
                "skipped": number(screen["skipped"]), "distinct": end["distinct"],
                "presented": end["presented"],
                "total": end["total"], "dropped": end["dropped"],
                "callbacks": end["frameCallbacks"],
                "peak": max(during) if during else 0.0,
                "growth": (during[-1] - quarter[0]) if quarter and during else 0.0,
                # CPU ms per frame that reached the screen; the screen counts the whole play,
                # the warm-up second included, at the rate measured after it.
                "per_frame": sum(per_role.values()) * (video + 1.0) * 1000 /
                max(int(screen["presented"]), 1) if screen["presented"] else None}


def number(text):
    return None if text is None else int(text)


LABELS = {"korvinel": "korvinel", "bare": "bare WebKit", "chromium": "Chromium app"}


def label(name):
    program, _, display = name.partition("@")
    return LABELS.get(program, program) + (f"@{display}" if display else "")


def med(runs, key):
    values = [r[key] for r in runs if r[key] is not None]
    return statistics.median(values) if values else None


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runs", type=int, default=2)
    parser.add_argument("--seconds", type=int, default=20, help="length of each clip's play")
    parser.add_argument("--clips", default=",".join(CLIPS))
    parser.add_argument("--programs", default="korvinel,chromium,bare",
                        help="which of korvinel, chromium, bare to run (variants always run)")
    parser.add_argument("--media", default=str(Path(tempfile.gettempdir()) / "korvinel-media"))
    parser.add_argument("--chromium", default="/usr/bin/chromium")
    parser.add_argument("--variant", action="append", default=[])
    parser.add_argument("--perf", type=int, default=0,
                        help="profile each program's first play of each clip for this many s")
    parser.add_argument("--displays", default="x11",
                        help="display servers to play on, in one run: x11, sway or both")
    parser.add_argument("korvinel")
    parser.add_argument("bare")
    args = parser.parse_args()
    clips = args.clips.split(",")
    displays = args.displays.split(",")
    for display in displays:
        if display not in ("x11", "sway"):
            raise SystemExit(f"unknown display {display!r}; known: x11, sway")
    for clip in clips:
        if clip not in CLIPS:
            raise SystemExit(f"unknown clip {clip!r}; known: {', '.join(CLIPS)}")
    subprocess.run(["bash", str(HERE / "make_playback_media.sh"), args.media, str(args.seconds)],
                   check=True)
    work = Path(tempfile.mkdtemp(prefix="korvinel-playback-"))
    benches = {}
    for display in displays:
        (work / display).mkdir()
        benches[display] = Bench(args, work / display, display)
    bench = benches[displays[0]]
    # A variant also named in --programs runs once.
    programs = list(dict.fromkeys([n for n in args.programs.split(",") if n] +
                                  [v.partition(":")[0] for v in args.variant]))
    # With more than one display, each program on each is its own row: "korvinel@sway".
    names = [n if len(displays) == 1 else f"{n}@{d}" for d in displays for n in programs]
    results = {(n, c): [] for n in names for c in clips}
    unfinished = []  # plays that never ended: a finding of the run, not the end of it
    try:
        for run in range(args.runs):
            for clip in clips:
                # Interleaved, each round in another order, so drift and the machine's load
                # hit every program alike.
                shift = (run + clips.index(clip)) % len(names)
                for name in names[shift:] + names[:shift]:
                    program, _, display = name.partition("@")
                    try:
                        result = benches[display or displays[0]].play(program, clip)
                    except RuntimeError as failure:
                        unfinished.append(f"run {run + 1}: {failure}")
                        print(f"  run {run + 1} {clip} {name}: {failure}", file=sys.stderr,
                              flush=True)
                        continue
                    results[(name, clip)].append(result)
                    print(f"  run {run + 1} {clip} {name}: {result['cpu']:.2f} CPU s/s, "
                          f"{result['screen']} frames on the screen", file=sys.stderr, flush=True)
    finally:
        for b in benches.values():
            b.close()
        shutil.rmtree(work, ignore_errors=True)

    load = Path("/proc/loadavg").read_text().split()[:3]
    print(f"Playback, median of {args.runs} interleaved runs, {args.seconds} s clips, "
          f"1280x820 window; load average at the end {' '.join(load)}")
    met = []
    for clip in clips:
        held = bench.clips[clip]["frames"]
        print(f"\n{clip}: {held} frames in the clip")
        print(f"{'':20}{'CPU s/s':>8}{'ms/frame':>9}  "
              f"{'frames screen/skipped/page/engine/total/dropped':>48}"
              f"{'peak PSS':>10}{'growth':>9}{'X s/s':>7}  CPU s/s by process")
        for name in names:
            runs = results[(name, clip)]
            if not runs:
                print(f"{label(name)[:20]:20}  no play finished")
                continue
            roles = {}
            for r in runs:
                for k, v in r["roles"].items():
                    roles.setdefault(k, []).append(v)
            split = ", ".join(f"{k} {statistics.median(v):.2f}" for k, v in
                              sorted(roles.items(), key=lambda kv: -statistics.median(kv[1]))
                              if statistics.median(v) >= 0.005)
            counts = [med(runs, k) for k in ("screen", "skipped", "distinct", "presented", "total",
                                             "dropped")]
            frames = "/".join("-" if c is None else f"{c:.0f}" for c in counts)
            per_frame = med(runs, "per_frame")
            print(f"{label(name)[:20]:20}{med(runs, 'cpu'):8.2f}"
                  f"{'-' if per_frame is None else f'{per_frame:.1f}':>9}  {frames:>48}"
                  f"{med(runs, 'peak'):6.0f} MiB{med(runs, 'growth'):+6.0f} MiB"
                  f"{med(runs, 'xserver'):7.2f}  {split}")
        for display in displays:
            at = "" if len(displays) == 1 else f"@{display}"
            if f"chromium{at}" not in names or not results[(f"chromium{at}", clip)]:
                continue
            chromium = med(results[(f"chromium{at}", clip)], "cpu")
            for name in names:
                if name.endswith(at) and name != f"chromium{at}" and results[(name, clip)]:
                    ratio = med(results[(name, clip)], "cpu") / chromium
                    print(f"ratio {name}/Chromium{at} CPU {ratio:.2f}")
            mine = results.get((f"korvinel{at}", clip))
            if mine and display == "x11":  # frames on the screen are counted on X11 only
                ratio, shown = med(mine, "cpu") / chromium, min(r["screen"] for r in mine)
                # Less CPU by showing fewer frames is no gain: both are reported together.
                met.append(f"{clip}: CPU {ratio:.2f} of Chromium's ("
                           f"{'met' if ratio <= 1.0 else 'not met'}), {shown} of {held} frames "
                           f"on the screen ({'met' if shown >= held else 'not met'})")
        if len(displays) > 1:
            x11, sway = (results.get((f"korvinel@{d}", clip)) for d in ("x11", "sway"))
            if x11 and sway:
                print(f"ratio korvinel@sway/korvinel@x11 CPU "
                      f"{med(sway, 'cpu') / med(x11, 'cpu'):.2f}")
    for title, lines in [p for b in benches.values() for p in b.profiles]:
        print(f"\nprofile, {title} (perf, CPU clock; share of all samples of the play):")
        print("\n".join(lines))
    if unfinished:
        print("\nplays that did not finish:\n" + "\n".join(unfinished))
    if met:
        print("\ngoal against Chromium's app mode (CPU at or below, every frame on the screen): "
              + "; ".join(met))
    # One play that stalls is a finding; none finishing means the benchmark itself is broken.
    if not any(results.values()):
        raise SystemExit("\nno play finished")


if __name__ == "__main__":
    main()
