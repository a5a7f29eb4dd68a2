"""What both benchmarks share: the process tree they measure, read from /proc, the --variant
option that adds another build or setting of the client to a run, and ending a program."""
import signal
import subprocess
from pathlib import Path


def descendants(pid):
    """The pid and all its descendants, alive now."""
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
    """The proportional set size of the whole tree, in KiB."""
    total = 0
    for p in descendants(pid):
        try:
            for line in Path(f"/proc/{p}/smaps_rollup").read_text().splitlines():
                if line.startswith("Pss:"):
                    total += int(line.split()[1])
        except OSError:
            pass
    return total


def parse_variant(spec, taken):
    """LABEL:PROGRAM or LABEL:NAME=VALUE[,NAME=VALUE...] as (label, program, environment): one of
    the last two is None."""
    label, _, what = spec.partition(":")
    if not label or not what or label in taken:
        raise SystemExit(f"--variant {spec!r}: expected LABEL:PROGRAM or LABEL:NAME=VALUE")
    if "=" in what.split(",")[0]:
        return label, None, dict(v.split("=", 1) for v in what.split(","))
    return label, str(Path(what).resolve()), None


def end_program(process):
    """Ends a program as a desktop would (SIGTERM), and kills it if it has not gone in 10 s."""
    if process.poll() is not None:
        return
    process.send_signal(signal.SIGTERM)
    try:
        process.wait(10)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()
