"""A throwaway Wine prefix inside the build folder and an Xvfb display for the Windows tests.

The prefix is made once (wineboot -i) and reused; every session starts its own X server and
ends the prefix's wineserver, and with it every Windows process it started.
"""
import contextlib
import fcntl
import os
import shutil
import subprocess
import sys
import tempfile
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1]))
from common.xvfb import Xvfb  # noqa: E402

SCREEN = "2560x1600x24"


class WineSession:
    def __init__(self, prefix, display):
        self.prefix = prefix
        self.env = dict(os.environ, WINEPREFIX=prefix, WINEDEBUG="-all", DISPLAY=display,
                        WINEARCH="win64",
                        # No Mono or Gecko installer prompts in the throwaway prefix.
                        WINEDLLOVERRIDES="mscoree,mshtml=")

    def run(self, args, timeout=60, extra_env=None, **kwargs):
        # Output goes through files, not pipes: the first Wine process after a server restart
        # starts the prefix's services, which inherit its handles and would hold a pipe open
        # long after the process itself has ended.
        env = dict(self.env, **(extra_env or {}))
        with tempfile.TemporaryFile("w+") as out, tempfile.TemporaryFile("w+") as err:
            result = subprocess.run(args, env=env, timeout=timeout, stdout=out, stderr=err,
                                    text=True, **kwargs)
            out.seek(0)
            err.seek(0)
            result.stdout, result.stderr = out.read(), err.read()
            return result

    def wine(self, args, timeout=60, extra_env=None):
        return self.run(["wine"] + args, timeout=timeout, extra_env=extra_env)

    def start(self, args, stdout, stderr, cwd=None):
        return subprocess.Popen(["wine"] + args, env=self.env, stdout=stdout, stderr=stderr,
                                cwd=cwd)

    def stop_server(self):
        self.run(["wineserver", "-k"])
        self.run(["wineserver", "-w"])

    def set_dpi(self, dpi):
        """The primary monitor's scale, as the user's display setting holds it."""
        for key in (r"HKCU\Control Panel\Desktop", r"HKCC\Software\Fonts"):
            # The first Wine process after the previous session's server ended now and then
            # fails at once, without a word; the next one works.
            for attempt in range(3):
                result = self.wine(["reg", "add", key, "/v", "LogPixels", "/t", "REG_DWORD",
                                    "/d", str(dpi), "/f"])
                if result.returncode == 0:
                    break
                time.sleep(1)
            else:
                raise RuntimeError(f"cannot set LogPixels (status {result.returncode}): "
                                   f"{result.stdout}{result.stderr}")
        # Processes read the setting when they start; a fresh server makes sure of it.
        self.stop_server()

    def xdotool(self, *args):
        return self.run(["xdotool"] + list(args), timeout=30)

    def screenshot(self, path):
        self.run(["import", "-window", "root", path], timeout=30)


def _ensure_prefix(session):
    with open(session.prefix + ".lock", "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        if os.path.exists(os.path.join(session.prefix, "system.reg")):
            return
        shutil.rmtree(session.prefix, ignore_errors=True)
        result = session.run(["wineboot", "-i"], timeout=300)
        session.stop_server()
        if not os.path.exists(os.path.join(session.prefix, "system.reg")):
            raise RuntimeError("wineboot -i failed: " + result.stderr[-2000:])


@contextlib.contextmanager
def wine_session(prefix):
    for tool in ("wine", "wineserver", "Xvfb", "xdotool", "xprop", "import"):
        if not shutil.which(tool):
            raise RuntimeError(tool + " is missing; run scripts/deps.sh test")
    xvfb = Xvfb(SCREEN)
    try:
        session = WineSession(prefix, xvfb.name)
        _ensure_prefix(session)
        yield session
    finally:
        if "session" in locals():
            session.stop_server()
        xvfb.close()


def wait_until(predicate, timeout, interval=0.2):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        value = predicate()
        if value:
            return value
        time.sleep(interval)
    return None
