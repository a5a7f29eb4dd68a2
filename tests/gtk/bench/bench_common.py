"""What both benchmarks share: the process tree they measure, read from /proc, the --variant
option that adds another build or setting of the client to a run, and ending a program."""
import signal
import subprocess
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2]))
from common.processes import descendants  # noqa: E402,F401  (the benchmarks take it from here)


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
