"""Start-up as the user sees it: the client against two references showing the same page on
the same virtual display, interleaved in one run. The references are a bare WebKitGTK program
that loads the page from memory, and Chromium in app mode on the page's file.

For each start, from just before the process is spawned:
  window mapped  the window manager maps the program's first window (seen on the screen);
  first paint    the page's card colour first shows inside that window (seen on the screen);
  load finished  the page's load has finished (WebKit: the web view's load-changed signal,
                 reported by a preloaded probe; Chromium: the page's own navigation timing,
                 read afterwards over its debugging pipe);
  memory         PSS summed over the process and all its descendants, one second later.
Regular starts are a returning user's: each program keeps its profile from start to start and
the system's font cache is warm. The very first start (empty profile, empty font cache) is
measured once per program before them and reported on its own. The probe also gives the
client's own start-up timeline, and under it the sum of the steps that happen inside the
toolkit and the engine (libraries, the toolkit's start, making the window and the web context,
the engine starting its processes, and its parse, layout and paint): how soon the page could
come with the client's own code at zero.

Prints medians and ratios (to each variant too), and whether the goal (first paint and load
finished at or below 0.75 times Chromium's app mode, memory at or below) was met in this run;
judges nothing else.

A variant of the client joins the same run with --variant LABEL:PROGRAM (another build) or
--variant LABEL:NAME=VALUE,... (the client with those variables set), to weigh one change
against the rest; its timeline is printed too.

--display sway runs the same under headless sway (tests/gtk/wayland_session.py) instead of
Xvfb, Chromium with --ozone-platform=wayland; wayland_screen_watch.py watches the screen there,
with grim, so "first paint" is seen a few tens of milliseconds late for every program alike.

Usage: startup_bench.py [--runs N] [--chromium PATH] [--variant SPEC]... [--display x11|sway]
                        KORVINEL BARE_WEBKIT"""

import argparse
import json
import os
import re
import select
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent))
from wayland_session import open_display  # noqa: E402
from bench_common import parse_variant, pss_kib, end_program  # noqa: E402

PAGE = Path(__file__).resolve().parents[3] / "src" / "index.html"
CARD = "10182b"  # the connection card's background colour in src/index.html
TIMEOUT = 60
# The client's first paint and load finished, as a share of Chromium's app mode in the same run.
GOAL = 0.75
# Chromium as root needs --no-sandbox; the rest keeps it from fetching anything during the run.
CHROMIUM_FLAGS = ["--no-sandbox", "--disable-background-networking", "--disable-component-update",
                  "--no-first-run", "--window-size=1280,820", "--remote-debugging-pipe"]
# The client's steps in order: the probe's, with the two seen on the screen among them.
TIMELINE = [("libraries", "libraries loaded"), ("manifest-start", "manifest worker started"),
            ("manifest", "manifest built"), ("loop", "event loop entered"),
            ("window", "window being made"), ("window-made", "window made"),
            ("probe", "rendering probe started"), ("probe-done", "rendering probe done"),
            ("context", "web context being made"), ("context-made", "web context made"),
            ("session", "network session being made"),
            ("load", "web view created, first load started"), ("present", "window presented"),
            ("mapped", "window mapped (screen)"), ("request", "first page store request"),
            ("response", "first page store answer"), ("painted", "first paint (screen)"),
            ("load-finished", "load finished")]


def empty_font_cache_config(home):
    """The system's font configuration with its cache folders replaced by an empty one."""
    system = Path("/etc/fonts/fonts.conf").read_text()
    own = re.sub(r"<cachedir[^>]*>[^<]*</cachedir>", "", system)
    own = own.replace("</fontconfig>",
                      f"<cachedir>{home / 'fontconfig-cache'}</cachedir>\n</fontconfig>")
    path = home / "fonts.conf"
    path.write_text(own)
    return path


class DebugPipe:
    """Chromium's remote debugging pipe: commands on its fd 3, answers on its fd 4."""

    def __init__(self):
        self.to_browser_r, self.to_browser_w = os.pipe()
        self.from_browser_r, self.from_browser_w = os.pipe()
        self.buffer, self.next_id = b"", 0

    def child_fds(self):
        return (self.to_browser_r, self.from_browser_w)

    def wrap(self, command):
        return ["sh", "-c", f'exec "$@" 3<&{self.to_browser_r} 4>&{self.from_browser_w}', "sh",
                *command]

    def after_spawn(self):
        os.close(self.to_browser_r)
        os.close(self.from_browser_w)

    def call(self, method, params=None, session=None):
        self.next_id += 1
        message = {"id": self.next_id, "method": method, "params": params or {}}
        if session:
            message["sessionId"] = session
        os.write(self.to_browser_w, json.dumps(message).encode() + b"\0")
        deadline = time.monotonic() + TIMEOUT
        while time.monotonic() < deadline:
            while b"\0" in self.buffer:
                raw, self.buffer = self.buffer.split(b"\0", 1)
                answer = json.loads(raw)
                if answer.get("id") == self.next_id:
                    if "error" in answer:
                        raise RuntimeError(f"{method}: {answer['error']}")
                    return answer["result"]
            if select.select([self.from_browser_r], [], [], 1)[0]:
                chunk = os.read(self.from_browser_r, 65536)
                if not chunk:
                    raise RuntimeError("Chromium closed its debugging pipe")
                self.buffer += chunk
        raise RuntimeError(f"no answer to {method}")

    def load_finished_ns(self):
        """The page's load event end, from its own navigation timing, on the monotonic clock."""
        pages = [t for t in self.call("Target.getTargets")["targetInfos"] if t["type"] == "page"]
        if not pages:
            raise RuntimeError("Chromium shows no page")
        session = self.call("Target.attachToTarget",
                            {"targetId": pages[0]["targetId"], "flatten": True})["sessionId"]
        expression = ("(() => { const n = performance.getEntriesByType('navigation')[0];"
                      " return n && n.loadEventEnd > 0 ? performance.timeOrigin + n.loadEventEnd"
                      " : 0; })()")
        deadline = time.monotonic() + TIMEOUT
        while time.monotonic() < deadline:
            epoch_ms = self.call("Runtime.evaluate", {"expression": expression,
                                                      "returnByValue": True},
                                 session)["result"].get("value", 0)
            if epoch_ms:
                wall_minus_mono = time.time_ns() - time.monotonic_ns()
                return int(epoch_ms * 1e6) - wall_minus_mono
            time.sleep(0.05)
        raise RuntimeError("Chromium's page never finished loading")

    def close(self):
        for fd in (self.to_browser_w, self.from_browser_r):
            os.close(fd)


class Bench:
    def __init__(self, args, work):
        tools = Path(args.bare).resolve().parent
        self.probe = tools / "libkorvinel_startup_probe.so"
        self.display = open_display(args.display, work)
        self.watch = ([str(tools / "korvinel_screen_watch")] if args.display == "x11" else
                      [sys.executable, str(Path(__file__).with_name("wayland_screen_watch.py"))])
        wayland = ["--ozone-platform=wayland"] if args.display != "x11" else []
        # The session's runtime folder (and the accessibility bus the first program starts in
        # it) lasts for the whole benchmark, as in a desktop session.
        self.runtime = work / "runtime"
        self.runtime.mkdir(mode=0o700)
        self.homes = {}
        self.work = work
        self.extra_env = {}
        self.programs = {
            "korvinel": lambda home: [str(Path(args.korvinel).resolve())],
            "bare": lambda home: [str(Path(args.bare).resolve()), str(PAGE)],
            "chromium": lambda home: [args.chromium, *CHROMIUM_FLAGS, *wayland,
                                      f"--user-data-dir={home / 'chromium'}",
                                      f"--app={PAGE.as_uri()}"],
        }
        for spec in args.variant:
            label, program, env = parse_variant(spec, self.programs)
            if env:
                self.extra_env[label] = env
            self.programs[label] = ((lambda home, program=program: [program]) if program
                                    else self.programs["korvinel"])

    def close(self):
        self.display.close()

    def home(self, name):
        if name not in self.homes:
            self.homes[name] = Path(tempfile.mkdtemp(prefix=f"{name}-", dir=self.work))
        return self.homes[name]

    def env(self, home, first_start):
        env = {"PATH": os.environ["PATH"], "HOME": str(home), **self.display.env,
               "XDG_RUNTIME_DIR": self.display.env.get("XDG_RUNTIME_DIR", str(self.runtime)),
               "XDG_DATA_HOME": str(home / "data"),
               "XDG_CACHE_HOME": str(home / "cache"), "XDG_CONFIG_HOME": str(home / "config"),
               "NO_AT_BRIDGE": "1", "LD_PRELOAD": str(self.probe),
               "KORVINEL_BENCH_REPORT": str(home / "probe-report")}
        if first_start:
            env["FONTCONFIG_FILE"] = str(empty_font_cache_config(home))
        return env

    def run(self, name, first_start=False):
        """One start of a program; its times in ms from the spawn, and its memory in MiB."""
        home = self.home(name)
        env = {**self.env(home, first_start), **self.extra_env.get(name, {})}
        report = Path(env["KORVINEL_BENCH_REPORT"])
        report.unlink(missing_ok=True)
        command = self.programs[name](home)
        pipe = DebugPipe() if name == "chromium" else None
        watcher = subprocess.Popen([*self.watch, CARD], env={**os.environ, **self.display.env},
                                   stdout=subprocess.PIPE, text=True)
        errors = open(home / "stderr", "w+")
        process = None
        try:
            if watcher.stdout.readline().strip() != "ready":
                raise RuntimeError("the screen watcher did not start")
            start = time.monotonic_ns()
            process = subprocess.Popen(pipe.wrap(command) if pipe else command, env=env,
                                       stdout=subprocess.DEVNULL, stderr=errors,
                                       pass_fds=pipe.child_fds() if pipe else ())
            if pipe:
                pipe.after_spawn()
            times = {}
            deadline = time.monotonic() + TIMEOUT
            while "painted" not in times:
                if process.poll() is not None or time.monotonic() > deadline:
                    errors.seek(0)
                    raise RuntimeError(f"{name} never painted its page (status "
                                       f"{process.poll()}): {errors.read()[-2000:]}")
                if select.select([watcher.stdout], [], [], 0.1)[0]:
                    line = watcher.stdout.readline().split()
                    if len(line) == 2:
                        times[line[0]] = int(line[1])
            if pipe:
                times["load-finished"] = pipe.load_finished_ns()
            else:
                times.update(self.probe_steps(report, process, deadline))
            wait = (max(times.values()) - time.monotonic_ns()) / 1e9 + 1.0
            time.sleep(max(wait, 0))
            memory = pss_kib(process.pid) / 1024
            return {k: (v - start) / 1e6 for k, v in times.items()}, memory
        finally:
            if watcher.poll() is None:
                watcher.kill()
            watcher.wait()
            if process:
                end_program(process)
            if pipe:
                pipe.close()
            errors.close()

    @staticmethod
    def probe_steps(report, process, deadline):
        """The probe's steps of the program's own process, once its load has finished."""
        while True:
            steps = {}
            if report.exists():
                for line in report.read_text().splitlines():
                    fields = line.split()
                    if len(fields) == 3 and int(fields[0]) == process.pid:
                        steps.setdefault(fields[1], int(fields[2]))
            if "load-finished" in steps:
                return steps
            if process.poll() is not None or time.monotonic() > deadline:
                raise RuntimeError("the page's load never finished")
            time.sleep(0.005)


def toolkit_and_engine(steps):
    """The steps on the way to the page that happen inside the toolkit and the engine, summed:
    loading the libraries, the toolkit's start and the application's up to its first window
    (manifest built to window being made), making that window and the web context, the engine
    starting its processes (first load started to the page store's first request) and its
    parse, layout and paint (page store answer to load finished and to first paint). With the
    client's own code at zero (manifest, rendering probe, settings and handlers, page store
    answer) the page could come no sooner than this."""
    needed = ("libraries", "manifest", "window", "window-made", "context", "context-made",
              "load", "request", "response")
    if not all(k in steps for k in needed):
        return None
    before = (steps["libraries"] + (steps["window"] - steps["manifest"]) +
              (steps["window-made"] - steps["window"]) +
              (steps["context-made"] - steps["context"]) + (steps["request"] - steps["load"]))
    return {k: before + steps[k] - steps["response"] for k in ("painted", "load-finished")
            if k in steps}


LABELS = {"korvinel": "korvinel", "bare": "bare WebKit", "chromium": "Chromium app"}


def label(name):
    return LABELS.get(name, name)
COLUMNS = [("mapped", "window mapped"), ("painted", "first paint"),
           ("load-finished", "load finished")]


def table(rows):
    print(f"{'':14}" + "".join(f"{title:>16}" for _, title in COLUMNS) + f"{'PSS':>12}")
    for name, (times, memory) in rows.items():
        print(f"{label(name)[:14]:14}" + "".join(f"{times[k]:13.0f} ms" for k, _ in COLUMNS) +
              f"{memory:8.0f} MiB")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runs", type=int, default=7)
    parser.add_argument("--chromium", default="/usr/bin/chromium")
    parser.add_argument("--variant", action="append", default=[])
    parser.add_argument("--display", choices=("x11", "sway"), default="x11")
    parser.add_argument("korvinel")
    parser.add_argument("bare")
    args = parser.parse_args()
    work = Path(tempfile.mkdtemp(prefix="korvinel-bench-"))
    bench = Bench(args, work)
    names = list(bench.programs)
    first, results = {}, {name: [] for name in names}
    try:
        for name in names:
            if name in LABELS:
                first[name] = bench.run(name, first_start=True)
            else:
                bench.run(name)  # a variant's first start is not reported; it makes the profile
        for run in range(args.runs):
            # Interleaved, and each round in another order, so drift and the machine's load
            # hit every program alike.
            order = names[run % len(names):] + names[:run % len(names)]
            for name in order:
                results[name].append(bench.run(name))
    finally:
        bench.close()
        shutil.rmtree(work, ignore_errors=True)

    median = {}
    for name, runs in results.items():
        keys = set.intersection(*(set(times) for times, _ in runs))
        median[name] = ({k: statistics.median(t[k] for t, _ in runs) for k in keys},
                        statistics.median(m for _, m in runs))
    print(f"Returning user's start, median of {args.runs} interleaved runs (from spawn):")
    table(median)
    (korvinel, memory) = median["korvinel"]
    # Each variant too, so that one run weighs a change against the build before it.
    for reference in ["bare", "chromium"] + [n for n in names if n not in LABELS]:
        times, ref_memory = median[reference]
        print(f"ratio korvinel/{label(reference):13}" +
              "".join(f"{title} {korvinel[k] / times[k]:.2f}   " for k, title in COLUMNS) +
              f"memory {memory / ref_memory:.2f}")
    times, ref_memory = median["chromium"]
    met = [korvinel["painted"] <= GOAL * times["painted"], korvinel["load-finished"] <=
           GOAL * times["load-finished"], memory <= ref_memory]
    print(f"goal against Chromium's app mode (first paint and load finished at or below {GOAL}x, "
          "memory at or below): " + ", ".join("met" if m else "not met" for m in met))

    chromium = median["chromium"][0]
    for name in ["korvinel"] + [n for n in names if n not in LABELS]:
        steps = median[name][0]
        print(f"\n{name}'s own start-up, median ms from spawn (step, time, since the one before):")
        previous = 0.0
        for key, title in sorted(TIMELINE, key=lambda step: steps.get(step[0], 0)):
            if key in steps:
                print(f"  {title:38} {steps[key]:7.1f}   +{steps[key] - previous:6.1f}")
                previous = steps[key]
        floor = toolkit_and_engine(steps)
        if floor:
            shares = [f"{title} {floor[k]:.0f} ms, {floor[k] / chromium[k]:.2f}x Chromium's"
                      for k, title in COLUMNS if k in floor]
            print("  the toolkit's and the engine's steps alone (the client's own code at zero): "
                  + ", ".join(shares))

    print("\nVery first start (empty profile, empty font cache), one run each:")
    table(first)


if __name__ == "__main__":
    main()
