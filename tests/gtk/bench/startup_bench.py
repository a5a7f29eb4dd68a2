"""Start-up time and memory of the client against a bare WebKitGTK program that shows the same
page from memory, in the same run and on the same virtual display.

Time: from just before the process is started to the first load of its web view finishing (a
preloaded probe reports that moment). Memory: the sum of PSS over the process and all its
descendants (the engine's web and network processes), one second after that load.
Prints the median of each and the ratios; judges nothing.

Usage: startup_bench.py [--runs N] KORVINEL BARE_WEBKIT"""

import argparse
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent))
from e2e_support import Display  # noqa: E402

PAGE = Path(__file__).resolve().parents[3] / "src" / "index.html"


def descendants(pid):
    children = {}
    for entry in Path("/proc").iterdir():
        if entry.name.isdigit():
            try:
                ppid = int((entry / "stat").read_text().rsplit(")", 1)[1].split()[1])
            except (OSError, IndexError, ValueError):
                continue
            children.setdefault(ppid, []).append(int(entry.name))
    tree, stack = [], [pid]
    while stack:
        p = stack.pop()
        tree.append(p)
        stack.extend(children.get(p, []))
    return tree


def pss_kib(pid):
    total = 0
    for p in descendants(pid):
        try:
            for line in Path(f"/proc/{p}/smaps_rollup").read_text().splitlines():
                if line.startswith("Pss:"):
                    total += int(line.split()[1])
        except OSError:
            pass
    return total


def one_run(command, probe, display):
    home = Path(tempfile.mkdtemp(prefix="korvinel-bench-"))
    env = {"PATH": os.environ["PATH"], "HOME": str(home), "DISPLAY": display.name,
           "XDG_DATA_HOME": str(home / "data"), "XDG_CACHE_HOME": str(home / "cache"),
           "NO_AT_BRIDGE": "1", "LD_PRELOAD": str(probe)}
    read_end, write_end = os.pipe()
    start = time.monotonic_ns()
    process = subprocess.Popen(command, env=env, pass_fds=(write_end,), stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL,
                               preexec_fn=lambda: os.dup2(write_end, 3))
    os.close(write_end)
    try:
        with os.fdopen(read_end) as reports:
            line = reports.readline()
        if not line:
            raise RuntimeError(f"{command[0]} ended before its page loaded")
        elapsed_ms = (int(line) - start) / 1e6
        time.sleep(1.0)
        memory_mib = pss_kib(process.pid) / 1024
    finally:
        process.send_signal(signal.SIGTERM)
        try:
            process.wait(10)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()
        shutil.rmtree(home, ignore_errors=True)
    return elapsed_ms, memory_mib


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runs", type=int, default=7)
    parser.add_argument("korvinel")
    parser.add_argument("bare")
    args = parser.parse_args()
    probe = Path(args.bare).resolve().parent / "libkorvinel_load_probe.so"
    work = Path(tempfile.mkdtemp(prefix="korvinel-bench-display-"))
    display = Display(work)
    programs = {"korvinel": [args.korvinel], "bare": [args.bare, str(PAGE)]}
    results = {name: [] for name in programs}
    try:
        one_run(programs["bare"], probe, display)  # warm the file cache for both
        for _ in range(args.runs):
            for name, command in programs.items():  # interleaved, so drift hits both alike
                results[name].append(one_run(command, probe, display))
    finally:
        display.close()
        shutil.rmtree(work, ignore_errors=True)

    med = {name: (statistics.median(t for t, _ in r), statistics.median(m for _, m in r))
           for name, r in results.items()}
    for name, (t, m) in med.items():
        print(f"{name:9} start to load finished: median {t:7.1f} ms   PSS: median {m:7.1f} MiB"
              f"   ({len(results[name])} runs)")
    (tk, mk), (tb, mb) = med["korvinel"], med["bare"]
    print(f"ratio     start-up korvinel/bare: {tk / tb:.3f}   "
          f"memory korvinel-bare: {mk - mb:+.1f} MiB ({mk / mb:.3f}x)")


if __name__ == "__main__":
    main()
