"""Process trees as /proc shows them: what the Linux tests and benchmarks look for under the
client they started."""
from pathlib import Path

WEB_PROCESS = "WebKitWebProces"  # the engine's web process, as /proc/PID/comm cuts its name


def descendants(pid):
    """The pid and all its descendants alive now, parents before their children."""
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


def name_of(pid):
    """The process's short name, or "" once it is gone."""
    try:
        return Path(f"/proc/{pid}/comm").read_text().strip()
    except OSError:
        return ""


def web_processes(pid):
    """The engine's web processes under the process tree of pid."""
    return [p for p in descendants(pid) if name_of(p).startswith(WEB_PROCESS)]
