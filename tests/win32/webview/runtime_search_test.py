#!/usr/bin/env python3
"""The client's own search for the web view runtime, under Wine: a table of installations,
policies and environment variables, and for each the runtime the client starts, or the
runtime-missing dialog when none qualifies. The same table holds the start-up paths that
depend on how the runtime behaves: a completion inside the call, the window closed while the
runtime is still starting, a child window of another process in the container, creations
that fail (tried again, or reported), creations that never complete or complete too late, a
runtime updated between attempts, and profile folders: relative, or not determined.

  runtime_search_test.py --build-win DIR --prefix DIR --work DIR [--case NAME]

Copies of the stand-in runtime are installed into the prefix the way the runtime's installer
records them; each copy logs its own path when the client starts it, so the log says which
installation was chosen, with which runtime type and profile folder.

Wine runs every process elevated. The client is started with the user's ordinary rights (through
run_limited.exe), as on a desktop, except in the cases marked elevated, where the variables and
the user's policies must be ignored.
"""
import argparse
import re
import shutil
import subprocess
import sys
from dataclasses import dataclass, field
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent))
from checks import check, finish  # noqa: E402
from standin_runtime import Installation, Policy, install, place_dll, unix_path, user_name  # noqa: E402
from wine_session import wait_until, wine_session  # noqa: E402

I = Installation
STABLE = I("stable", "machine", "131.0.2903.146")
FIXED = r"C:\korvinel-fixed\runtime"
DLL = r"\EBWebView\x64\EmbeddedBrowserWebView.dll"
PROFILE = "C:\\users\\%s\\AppData\\Local\\com.korvinel.client"
# The stand-in's own version resource (tests/win32/standin/standin.rc).
STANDIN_VERSION = "145.0.3800.47"
REPORT = ("Failed to setup app: runtime error: "
          "Could not find the webview runtime, make sure it is installed")
FAILED = "Failed to setup app: runtime error: failed to create webview: WebView2 error: "
UNDETERMINED = "Failed to setup app: runtime error: the profile folder could not be determined: "
E_FAIL, E_ABORT = "0x80004005", "0x80004004"
E_ACCESSDENIED = "0x80070005"
PROFILE_IN_USE = "0x8007139F"  # HRESULT_FROM_WIN32(ERROR_INVALID_STATE)
# The waits before the second, third, fourth and fifth attempt (host/creation_retry.h).
RETRY_DELAYS_MS = [250, 500, 1000, 2000]
# The wait before the one further attempt after ERROR_INVALID_STATE, the time each attempt has,
# and the start-up's limit, counted from the first attempt (host/creation_retry.h).
PROFILE_IN_USE_DELAY_MS = 2000
ATTEMPT_LIMIT_MS = 20000
START_UP_LIMIT_S = 60
# What the end of a process may take beyond that under Wine on a loaded machine.
EXIT_GRACE_S = 20
# Where the user's local application data folder is recorded; pointed at a drive that does
# not exist, as a redirected folder whose server is unavailable, the system's lookup of it fails.
PERSONALIZE = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Themes\Personalize"
SHELL_FOLDERS = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Explorer\User Shell Folders"
UNAVAILABLE_LOCAL_APPDATA = r"Q:\Unavailable\AppData\Local"


# Wine's own texts for E_ACCESSDENIED and ERROR_TIMEOUT.
WINE_TEXTS = {"access_denied": "Access denied.", "timed_out": "Timeout."}

# The system's own texts for the results the cases end with, as Wine gives them.
MESSAGES = {
    "E_FAIL": "Call failed.",
    # Wine has no text for ERROR_INVALID_STATE or E_NOINTERFACE; the client adds what they mean.
    "PROFILE_IN_USE": "unknown error 0x8007139F (the profile folder \"{profile}\" is in use by "
                      "another browser process)",
    "ACCESS_DENIED": "{access_denied} (the profile folder \"{profile}\" is not writable: it "
                     "cannot be created or written)",
    "TIMED_OUT": "{timed_out} (the web view runtime did not finish starting within the 20 "
                 "seconds given to each attempt)",
    "NOT_FOUND": "Path not found.",
    "NO_INTERFACE": "unknown error 0x80004002 (the web view runtime lacks an interface the "
                    "program needs)",
}


def fail(what, times="1", results=E_FAIL, then_close=False):
    """The stand-in's variables that make its creation of `what` fail."""
    variables = {"KORVINEL_STANDIN_FAIL": what, "KORVINEL_STANDIN_FAIL_TIMES": times,
                 "KORVINEL_STANDIN_FAIL_RESULT": results}
    if then_close:
        variables["KORVINEL_STANDIN_FAIL_THEN_CLOSE"] = "1"
    return variables


@dataclass
class Case:
    installed: list
    policies: list = field(default_factory=list)
    variables: dict = field(default_factory=dict)
    fixed: str = None                # a folder given a stand-in copy, as a fixed-version runtime
    dll: object = None               # the DLL expected to start; None: the runtime-missing dialog
    runtime_type: int = 0            # 0 installed, 1 fixed-version folder
    profile: str = None              # None: the program's own profile folder
    script: str = "close\n"          # what the stand-in does once the page is asked for
    records: list = field(default_factory=list)  # lines the stand-in's log must hold
    elevated: bool = False           # started with Wine's full administrator token
    attempts: int = 1                # environments the client asks the runtime for
    retried: bool = False            # the attempts are spaced by the retry delays
    report: str = None               # the start-up report's ending; None: no report, status 0
    local_appdata: str = None        # where the user's local application data folder is recorded
    fixed_version: str = None        # the version the fixed folder's DLL names, if not its own
    delays: list = None              # the retry waits, if not RETRY_DELAYS_MS
    timed_out: bool = False          # each attempt but the last ran out of its time
    ordered: bool = False            # `records` come in this order
    loads: int = None                # times a stand-in copy was loaded, when it matters
    dark: bool = False               # the user's apps use the dark theme
    background: str = None           # the window's colour on screen while it waits ("#rrggbb")


CASES = {
    "stable-machine-wide": Case([STABLE], dll=STABLE.dll()),
    "per-user-only": Case([I("stable", "user", "131.0.2903.146")],
                          dll=I("stable", "user", "131.0.2903.146").dll()),
    "stale-empty-machine-record": Case(
        [I("stable", "machine", "130.0.2849.80", record="empty"), I("stable", "user", "131.0.2903.146")],
        dll=I("stable", "user", "131.0.2903.146").dll()),
    "stale-missing-machine-record": Case(
        [I("stable", "machine", "130.0.2849.80", record="missing"), I("stable", "user", "131.0.2903.146")],
        dll=I("stable", "user", "131.0.2903.146").dll()),
    "only-beta-default-channels": Case([I("beta", "machine", "132.0.2957.11")],
                                       dll=I("beta", "machine", "132.0.2957.11").dll()),
    "channels-by-variable-none-qualifies": Case(
        [I("beta", "machine", "132.0.2957.11")], variables={"WEBVIEW2_RELEASE_CHANNELS": "0,2"}),
    "channels-by-policy-none-qualifies": Case(
        [I("beta", "machine", "132.0.2957.11")],
        policies=[Policy("machine", "ReleaseChannels", "korvinel.exe", "0,3")]),
    "most-stable-first-picks-stable": Case(
        [STABLE, I("canary", "user", "133.0.3000.0")], dll=STABLE.dll()),
    "least-stable-first-by-variable-picks-canary": Case(
        [STABLE, I("canary", "user", "133.0.3000.0")], variables={"WEBVIEW2_CHANNEL_SEARCH_KIND": "1"},
        dll=I("canary", "user", "133.0.3000.0").dll()),
    "least-stable-first-by-policy-picks-canary": Case(
        [STABLE, I("canary", "user", "133.0.3000.0")],
        policies=[Policy("user", "ChannelSearchKind", "*", 1)],
        dll=I("canary", "user", "133.0.3000.0").dll()),
    "fixed-folder-by-variable": Case(
        [STABLE], variables={"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER": FIXED}, fixed=FIXED,
        dll=FIXED + DLL, runtime_type=1),
    "fixed-folder-relative-to-the-executable": Case(
        [], variables={"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER": "fixed-runtime"},
        fixed="{exe_folder}\\fixed-runtime", dll="{exe_folder}\\fixed-runtime" + DLL, runtime_type=1),
    "fixed-folder-by-policy-for-the-executable": Case(
        [], policies=[Policy("machine", "BrowserExecutableFolder", "korvinel.exe", FIXED)], fixed=FIXED,
        dll=FIXED + DLL, runtime_type=1),
    "fixed-folder-by-policy-for-every-program": Case(
        [STABLE], policies=[Policy("user", "BrowserExecutableFolder", "*", FIXED)], fixed=FIXED,
        dll=FIXED + DLL, runtime_type=1),
    "fixed-folder-below-the-floor": Case(
        [STABLE], variables={"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER": FIXED}, fixed=FIXED,
        fixed_version="100.0.1185.39"),
    "fixed-folder-at-the-floor": Case(
        [], variables={"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER": FIXED}, fixed=FIXED,
        fixed_version="101.0.1210.39", dll=FIXED + DLL, runtime_type=1),
    "fixed-folder-without-the-dll": Case(
        [STABLE], variables={"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER": FIXED}),
    "version-folder-without-the-dll-skipped": Case(
        [I("stable", "machine", "131.0.2903.146", with_dll=False), I("beta", "user", "132.0.2957.11")],
        dll=I("beta", "user", "132.0.2957.11").dll()),
    "version-below-the-floor-skipped": Case(
        [I("stable", "machine", "85.0.564.70"), I("dev", "machine", "133.0.3001.0")],
        dll=I("dev", "machine", "133.0.3001.0").dll()),
    "profile-folder-by-variable": Case(
        [STABLE], variables={"WEBVIEW2_USER_DATA_FOLDER": r"C:\korvinel-profiles\variable"},
        dll=STABLE.dll(), profile=r"C:\korvinel-profiles\variable"),
    "profile-folder-by-policy": Case(
        [STABLE], policies=[Policy("user", "UserDataFolder", "korvinel.exe", r"C:\korvinel-profiles\policy")],
        dll=STABLE.dll(), profile=r"C:\korvinel-profiles\policy"),
    "relative-profile-folder-by-variable": Case(
        [STABLE], variables={"WEBVIEW2_USER_DATA_FOLDER": r"profiles\korvinel"}, dll=STABLE.dll(),
        profile="{exe_folder}\\profiles\\korvinel"),
    "relative-profile-folder-by-policy": Case(
        [STABLE], policies=[Policy("machine", "UserDataFolder", "korvinel.exe", r"..\korvinel-policy")],
        dll=STABLE.dll(), profile="{exe_parent}\\korvinel-policy"),
    "profile-folder-policy-for-every-program-ignored": Case(
        [STABLE], policies=[Policy("machine", "UserDataFolder", "*", r"C:\korvinel-profiles\everyone")],
        dll=STABLE.dll()),
    "nothing-installed": Case([]),

    # An elevated client takes neither the variables nor the user's policies; the machine's apply.
    "elevated-ignores-variables-and-user-policies": Case(
        [STABLE, I("canary", "user", "133.0.3000.0")],
        variables={"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER": FIXED,
                   "WEBVIEW2_USER_DATA_FOLDER": r"C:\korvinel-profiles\variable"},
        policies=[Policy("user", "ChannelSearchKind", "*", 1),
                  Policy("user", "UserDataFolder", "korvinel.exe", r"C:\korvinel-profiles\policy")],
        fixed=FIXED, dll=STABLE.dll(), elevated=True),
    "elevated-takes-machine-policies": Case(
        [STABLE], policies=[Policy("machine", "BrowserExecutableFolder", "korvinel.exe", FIXED)],
        fixed=FIXED, dll=FIXED + DLL, runtime_type=1, elevated=True),

    # Start-up paths around the runtime.
    "completion-inside-the-call": Case(
        [STABLE], variables={"KORVINEL_STANDIN_COMPLETE": "inside"}, dll=STABLE.dll(),
        records=["complete inside-the-call", "controller-completed", "close"]),
    "window-closed-while-the-environment-starts": Case(
        [STABLE], variables={"KORVINEL_STANDIN_HOLD": "environment"}, dll=STABLE.dll(),
        records=["hold environment"]),
    "window-closed-while-the-controller-starts": Case(
        [STABLE], variables={"KORVINEL_STANDIN_HOLD": "controller"}, dll=STABLE.dll(),
        records=["environment-completed", "hold controller"]),
    "child-window-of-another-process-in-the-container": Case(
        [STABLE], variables={"KORVINEL_STANDIN_FOREIGN_CHILD": "1"}, dll=STABLE.dll(),
        script="droptarget\nclose\n",
        records=["foreign-child other-process", "droptarget engine-window=registered", "close"]),

    # The version floor: the first runtime with ICoreWebView2Environment10, which the creation
    # needs. The stand-in answers only the interfaces of the version it is installed as.
    "runtime-without-the-newer-environment-interface": Case([I("stable", "machine", "100.0.1185.39")]),
    "oldest-runtime-with-the-newer-environment-interface": Case(
        [I("stable", "machine", "101.0.1210.39")], dll=I("stable", "machine", "101.0.1210.39").dll(),
        records=["controller-completed", "close"]),
    "older-stable-skipped-for-a-newer-beta": Case(
        [I("stable", "machine", "101.0.1210.38"), I("beta", "user", "102.0.1245.7")],
        dll=I("beta", "user", "102.0.1245.7").dll()),

    # A creation the runtime fails: tried again from the environment, the last failure reported.
    "environment-fails-once": Case(
        [STABLE], variables=fail("environment"), dll=STABLE.dll(), attempts=2, retried=True,
        records=["fail environment " + E_FAIL, "controller-completed", "close"]),
    "environment-fails-twice": Case(
        [STABLE], variables=fail("environment", "2"), dll=STABLE.dll(), attempts=3, retried=True,
        records=["controller-completed", "close"]),
    "controller-fails-once": Case(
        [STABLE], variables=fail("controller"), dll=STABLE.dll(), attempts=2, retried=True,
        records=["fail controller " + E_FAIL, "controller-completed", "close"]),
    "controller-fails-twice": Case(
        [STABLE], variables=fail("controller", "2", E_ABORT), dll=STABLE.dll(), attempts=3,
        retried=True, records=["fail controller " + E_ABORT, "controller-completed", "close"]),
    # Each failure but the last is an abort; the report gives the last one.
    "environment-fails-always": Case(
        [STABLE], variables=fail("environment", "always", ",".join([E_ABORT] * 4 + [E_FAIL])),
        dll=STABLE.dll(), attempts=5, retried=True, report=FAILED + "{E_FAIL}"),
    "controller-fails-always": Case(
        [STABLE], variables=fail("controller", "always", ",".join([E_ABORT] * 4 + [E_FAIL])),
        dll=STABLE.dll(), attempts=5, retried=True, report=FAILED + "{E_FAIL}"),
    # A runtime without an interface the creation needs: no further attempt. (Its version
    # resource claims a newer runtime; its folder's name makes the stand-in act as an older one.)
    "interface-missing-not-tried-again": Case(
        [], variables={"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER": r"C:\korvinel-fixed\100.0.1185.39"},
        fixed=r"C:\korvinel-fixed\100.0.1185.39", dll=r"C:\korvinel-fixed\100.0.1185.39" + DLL,
        runtime_type=1, records=["query Environment10 missing"], report=FAILED + "{NO_INTERFACE}"),
    # The profile in use by a browser started with other options: no further attempt.
    # The profile in use by another browser process: one more attempt, after a wait long enough
    # for an earlier run's browser process to end; then the report.
    "environment-fails-profile-in-use": Case(
        [STABLE], variables=fail("environment", "always", PROFILE_IN_USE), dll=STABLE.dll(),
        attempts=2, retried=True, delays=[PROFILE_IN_USE_DELAY_MS], report=FAILED + "{PROFILE_IN_USE}"),
    "controller-fails-profile-in-use": Case(
        [STABLE], variables=fail("controller", "always", PROFILE_IN_USE), dll=STABLE.dll(),
        attempts=2, retried=True, delays=[PROFILE_IN_USE_DELAY_MS], report=FAILED + "{PROFILE_IN_USE}"),
    "environment-fails-then-profile-in-use": Case(
        [STABLE], variables=fail("environment", "always", E_FAIL + "," + PROFILE_IN_USE),
        dll=STABLE.dll(), attempts=3, retried=True, delays=[250, PROFILE_IN_USE_DELAY_MS],
        report=FAILED + "{PROFILE_IN_USE}"),
    "profile-in-use-once-then-free": Case(
        [STABLE], variables=fail("environment", "1", PROFILE_IN_USE), dll=STABLE.dll(), attempts=2,
        retried=True, delays=[PROFILE_IN_USE_DELAY_MS], records=["controller-completed", "close"]),
    # A failure another attempt cannot mend is reported at once, in plain words.
    "profile-folder-not-writable": Case(
        [STABLE], variables=fail("environment", "always", E_ACCESSDENIED), dll=STABLE.dll(),
        report=FAILED + "{ACCESS_DENIED}"),
    # A completion that never comes: each attempt has its time, the start-up ends with the report
    # well within its limit. (Closing the window meanwhile: the window-closed cases above.)
    # Meanwhile the window shows the dark scheme's background.
    "controller-never-completes": Case(
        [STABLE], variables={"KORVINEL_STANDIN_NEVER": "controller"}, dll=STABLE.dll(), attempts=2,
        timed_out=True, records=["never controller"], report=FAILED + "{TIMED_OUT}", dark=True,
        background="#121212"),
    # Closed by the user during the second attempt, after the first ran out of time: quietly.
    "window-closed-while-a-start-never-completes": Case(
        [STABLE], variables={"KORVINEL_STANDIN_NEVER": "environment", "KORVINEL_STANDIN_NEVER_THEN": "close"},
        dll=STABLE.dll(), attempts=2, timed_out=True, records=["never environment"]),
    # The completion of a given-up attempt comes during the next one: it is not used, and its web
    # view is closed at once.
    "controller-completes-after-its-attempt-was-given-up": Case(
        [STABLE], variables={"KORVINEL_STANDIN_NEVER": "controller", "KORVINEL_STANDIN_NEVER_THEN": "late"},
        dll=STABLE.dll(), attempts=2, timed_out=True, ordered=True,
        records=["never controller", "late controller-completed", "controller Close",
                 "controller-completed", "close"]),
    # The runtime updated between two attempts: the DLL loaded by the first serves the second.
    "runtime-updated-between-attempts-loaded-once": Case(
        [I("stable", "user", "131.0.2903.146")],
        variables=dict(fail("environment"), KORVINEL_STANDIN_UPDATE="131.0.2903.180"),
        dll=I("stable", "user", "131.0.2903.146").dll(), attempts=2, retried=True, loads=1,
        records=["updated to " + I("stable", "user", "131.0.2903.180").folder() + " copied=1 recorded=1",
                 "controller-completed", "close"]),
    # The user closes the window while the client waits to try again: it ends at once, quietly.
    "window-closed-while-waiting-to-try-again": Case(
        [STABLE], variables=fail("environment", "always", then_close=True), dll=STABLE.dll(),
        records=["fail environment " + E_FAIL, "dispatched after-failure"]),

    # The profile folder: never left to the runtime, never relative.
    "local-appdata-unavailable": Case(
        [STABLE], local_appdata=UNAVAILABLE_LOCAL_APPDATA,
        report=UNDETERMINED + "the local application data folder is not available: {NOT_FOUND}"),
    "local-appdata-unavailable-profile-folder-by-variable": Case(
        [STABLE], local_appdata=UNAVAILABLE_LOCAL_APPDATA,
        variables={"WEBVIEW2_USER_DATA_FOLDER": r"C:\korvinel-profiles\variable"},
        dll=STABLE.dll(), profile=r"C:\korvinel-profiles\variable"),
    "drive-relative-profile-folder-by-variable": Case(
        [STABLE], variables={"WEBVIEW2_USER_DATA_FOLDER": r"C:korvinel"},
        report=UNDETERMINED + 'WEBVIEW2_USER_DATA_FOLDER names "C:korvinel", a path relative to the '
                              "current folder of its drive; a profile folder must be a full path or "
                              "relative to the program's folder"),
}


def rename_version(dll, version):
    """Makes the version resource of a stand-in copy name another version, as an older
    fixed-version runtime's DLL does: its ProductVersion text, rewritten in place."""
    own, wanted = STANDIN_VERSION.encode("utf-16-le"), version.encode("utf-16-le")
    assert len(own) == len(wanted), "the versions must be as long"
    with open(dll, "rb") as f:
        data = f.read()
    marker = "ProductVersion".encode("utf-16-le")
    at = data.find(own, data.find(marker))
    if data.find(marker) < 0 or at < 0:
        raise RuntimeError("no ProductVersion %s in %s" % (STANDIN_VERSION, dll))
    with open(dll, "wb") as f:
        f.write(data[:at] + wanted + data[at + len(own):])


def local_appdata_record(session):
    """The recorded local application data folder as (type, value), as `reg add` takes it back."""
    result = session.wine(["reg", "query", SHELL_FOLDERS, "/v", "Local AppData"])
    for line in result.stdout.splitlines():
        found = re.match(r"\s*Local AppData\s+(REG_\w+)\s+(.*\S)", line)
        if found:
            return found.group(1), found.group(2)
    raise RuntimeError("cannot read the local application data folder's record: " + result.stdout)


def set_local_appdata(session, kind, value):
    result = session.wine(["reg", "add", SHELL_FOLDERS, "/v", "Local AppData", "/t", kind, "/d", value, "/f"])
    if result.returncode != 0:
        raise RuntimeError("cannot record the local application data folder: " + result.stderr)


def window_colour(session, work):
    """The colour at the middle of the client's window on the X display, as "#rrggbb"."""
    found = session.xdotool("search", "--name", "^Korvinel$").stdout.split()
    if not found:
        return None
    shot = work / "waiting.png"
    session.run(["import", "-window", found[0], str(shot)], timeout=30)
    size = session.run(["identify", "-format", "%w %h", str(shot)]).stdout.split()
    if len(size) != 2:
        return None
    x, y = int(size[0]) // 2, int(size[1]) // 2
    pixel = session.run(["convert", str(shot), "-format", "%%[hex:p{%d,%d}]" % (x, y), "info:"]).stdout.strip()
    return "#" + pixel[:6].lower()


def attempt_times(records):
    return [int(r.split("=", 1)[1]) for r in records if r.startswith("attempt at=")]


def check_retries(name, records, attempts, delays=RETRY_DELAYS_MS):
    """Each wait before another attempt lasted at least its delay, and the client kept
    dispatching messages meanwhile (the stand-in's task posted after the failure ran first)."""
    times = attempt_times(records)
    gaps = [later - earlier for earlier, later in zip(times, times[1:])]
    # GetTickCount64 moves in steps of the system timer; the timer's own wait is not shorter.
    short = [(gap, delay) for gap, delay in zip(gaps, delays) if gap + 20 < delay]
    check(len(gaps) == attempts - 1 and not short,
          "%s: the attempts are spaced by the retry delays %s, got %s" % (name, delays, gaps))
    starts = [i for i, r in enumerate(records) if r.startswith("attempt at=")]
    pumped = [i for i, r in enumerate(records) if r == "dispatched after-failure"]
    waits = list(zip(starts, starts[1:]))
    check(all(any(a < p < b for p in pumped) for a, b in waits),
          "%s: messages are dispatched while the client waits to try again" % name)


def run_case(session, args, name, case, exe, standin, run_limited):
    work = args.work / name
    shutil.rmtree(work, ignore_errors=True)
    work.mkdir(parents=True)
    exe_folder = "Z:" + str(exe.parent).replace("/", "\\")
    exe_parent = exe_folder.rsplit("\\", 1)[0]
    for folder in (r"C:\korvinel-fixed", exe_folder + r"\fixed-runtime"):
        shutil.rmtree(unix_path(str(args.prefix), folder), ignore_errors=True)
    if case.fixed:
        place_dll(str(args.prefix), standin, case.fixed.format(exe_folder=exe_folder))
        if case.fixed_version:
            rename_version(unix_path(str(args.prefix), case.fixed.format(exe_folder=exe_folder) + DLL),
                           case.fixed_version)
    install(str(args.prefix), standin, case.installed, case.policies, run=session.wine)

    log = work / "log.txt"
    script = work / "script.txt"
    script.write_text(case.script)
    env = dict(session.env, KORVINEL_STANDIN_LOG=str(log), KORVINEL_STANDIN_SCRIPT=str(script),
               **case.variables)
    recorded = local_appdata_record(session) if case.local_appdata else None
    try:
        if case.local_appdata:
            set_local_appdata(session, "REG_EXPAND_SZ", case.local_appdata)
        if case.dark:
            session.wine(["reg", "add", PERSONALIZE, "/v", "AppsUseLightTheme", "/t", "REG_DWORD", "/d", "0", "/f"])
        with open(work / "stderr.txt", "w") as stderr:
            command = [str(exe)] if case.elevated else [str(run_limited), exe_folder + "\\" + exe.name]
            client = subprocess.Popen(["wine"] + command, env=env, cwd=work,
                                      stdout=subprocess.DEVNULL, stderr=stderr)
            try:
                if case.dll is None and case.report is None:
                    dialog = wait_until(lambda: session.xdotool("search", "--name", "^Error$").stdout.split(), 60)
                    check(bool(dialog), name + ": the runtime-missing dialog appears")
                    if dialog:
                        session.xdotool("windowfocus", "--sync", dialog[0])
                        session.xdotool("key", "Return")
                if case.timed_out:
                    # A start that never completes ends within its limit after the first attempt.
                    wait_until(lambda: log.exists() and "attempt at=" in log.read_text(encoding="utf-8"), 60)
                    if case.background:
                        # Well inside the first attempt's time, the window painted as it waits.
                        colour = wait_until(lambda: window_colour(session, work) == case.background
                                            and case.background, 10)
                        check(colour == case.background, "%s: the waiting window shows %s, got %s"
                              % (name, case.background, window_colour(session, work)))
                    limit = START_UP_LIMIT_S + EXIT_GRACE_S
                    check(wait_until(lambda: client.poll() is not None, limit) is not None,
                          "%s: the client ends within %d s of its first attempt (%d s for the program, "
                          "%d s for the process's end under load)" % (name, limit, START_UP_LIMIT_S, EXIT_GRACE_S))
                wait_until(lambda: client.poll() is not None, 60)
            finally:
                if client.poll() is None:
                    client.kill()
                    client.wait()
    finally:
        if recorded:
            set_local_appdata(session, *recorded)
        if case.dark:
            session.wine(["reg", "delete", PERSONALIZE, "/v", "AppsUseLightTheme", "/f"])
    records = log.read_text(encoding="utf-8").splitlines() if log.exists() else []
    report = [line for line in (work / "stderr.txt").read_text().splitlines() if line.strip()]

    profile = (case.profile or PROFILE % user_name()).format(exe_folder=exe_folder, exe_parent=exe_parent)
    if case.report is not None:
        texts = {key: text.format(profile=profile, **WINE_TEXTS) for key, text in MESSAGES.items()}
        wanted = case.report.format(**texts)
        check(client.returncode not in (0, None), "%s: non-zero exit status, got %s" % (name, client.returncode))
        check(len(report) == 1 and report[0].endswith(": " + wanted),
              "%s: one report ending %r, got %r" % (name, wanted, report))
    if case.dll is None:
        if case.report is None:
            check(client.returncode not in (0, None), "%s: non-zero exit status, got %s" % (name, client.returncode))
            check(len(report) == 1 and report[0].endswith(": " + REPORT), "%s: the runtime error: %r" % (name, report))
        check(not records, "%s: no runtime was started: %s" % (name, records[:2]))
        return
    started = [r[len("runtime "):] for r in records if r.startswith("runtime ")]
    if case.report is None:
        check(client.returncode == 0 and not report,
              "%s: exit status 0 and no report, got %s, stderr %r" % (name, client.returncode, report))
    missing = [line for line in case.records if line not in records]
    check(not missing, "%s: the stand-in's log holds %s, missing %s" % (name, case.records, missing))
    if case.ordered and not missing:
        at = [records.index(line) for line in case.records]
        check(at == sorted(at), "%s: in this order: %s, got %s" % (name, case.records, records))
    if case.loads is not None:
        loaded = [r for r in records if r.startswith("loaded ")]
        check(len(loaded) == case.loads, "%s: loaded %d time(s), got %s" % (name, case.loads, loaded))
    dll = case.dll.format(exe_folder=exe_folder)
    check([p.lower() for p in started] == [dll.lower()] * case.attempts,
          "%s: started %s %d time(s), got %s" % (name, dll, case.attempts, started))
    created = [r for r in records if r.startswith("create environment ")]
    expected = "create environment check-running=1 runtime-type=%d user-data=%s apartment=sta" % (
        case.runtime_type, profile)
    check(created == [expected] * case.attempts,
          "%s: %s, %d time(s), got %s" % (name, expected, case.attempts, created))
    if case.retried:
        check_retries(name, records, case.attempts, case.delays or RETRY_DELAYS_MS)
    if case.timed_out:
        times = attempt_times(records)
        gaps = [later - earlier for earlier, later in zip(times, times[1:])]
        check(len(gaps) == case.attempts - 1 and all(gap + 20 >= ATTEMPT_LIMIT_MS for gap in gaps),
              "%s: each attempt given up after its %d ms, got %s" % (name, ATTEMPT_LIMIT_MS, gaps))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build-win", type=Path, required=True)
    parser.add_argument("--prefix", type=Path, required=True)
    parser.add_argument("--work", type=Path, required=True)
    parser.add_argument("--case", choices=sorted(CASES))
    args = parser.parse_args()
    args.prefix, args.work = args.prefix.resolve(), args.work.resolve()
    exe_source = args.build_win / "host" / "korvinel.exe"
    standin = args.build_win / "tests" / "win32" / "standin" / "EmbeddedBrowserWebView.dll"
    run_limited = args.build_win / "tests" / "win32" / "korvinel_run_limited.exe"
    for path in (exe_source, standin, run_limited):
        if not path.exists():
            sys.exit("%s is missing: build the Windows program first (build-win)" % path)
    args.work.mkdir(parents=True, exist_ok=True)
    exe = args.work / "korvinel.exe"
    shutil.copy(exe_source, exe)
    with wine_session(str(args.prefix)) as session:
        session.set_dpi(96)
        for name, case in CASES.items():
            if args.case in (None, name):
                run_case(session, args, name, case, exe, str(standin), run_limited)
    finish()


if __name__ == "__main__":
    main()
