#!/usr/bin/env python3
"""The client's own search for the web view runtime, under Wine: a table of installations,
policies and environment variables, and for each the runtime the client starts, or the
runtime-missing dialog when none qualifies. The same table holds the start-up paths that
depend on how the runtime behaves: a completion inside the call, the window closed while the
runtime is still starting, and a child window of another process in the container.

  runtime_search_test.py --build-win DIR --prefix DIR --work DIR [--case NAME]

Copies of the stand-in runtime are installed into the prefix the way the runtime's installer
records them; each copy logs its own path when the client starts it, so the log says which
installation was chosen, with which runtime type and profile folder.

Wine runs every process elevated. The client is started with the user's ordinary rights (through
run_limited.exe), as on a desktop, except in the cases marked elevated, where the variables and
the user's policies must be ignored.
"""
import argparse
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
REPORT = ("Failed to setup app: runtime error: "
          "Could not find the webview runtime, make sure it is installed")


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
}


def run_case(session, args, name, case, exe, standin, run_limited):
    work = args.work / name
    shutil.rmtree(work, ignore_errors=True)
    work.mkdir(parents=True)
    exe_folder = "Z:" + str(exe.parent).replace("/", "\\")
    for folder in (r"C:\korvinel-fixed", exe_folder + r"\fixed-runtime"):
        shutil.rmtree(unix_path(str(args.prefix), folder), ignore_errors=True)
    if case.fixed:
        place_dll(str(args.prefix), standin, case.fixed.format(exe_folder=exe_folder))
    install(str(args.prefix), standin, case.installed, case.policies, run=session.wine)

    log = work / "log.txt"
    script = work / "script.txt"
    script.write_text(case.script)
    env = dict(session.env, KORVINEL_STANDIN_LOG=str(log), KORVINEL_STANDIN_SCRIPT=str(script),
               **case.variables)
    with open(work / "stderr.txt", "w") as stderr:
        command = [str(exe)] if case.elevated else [str(run_limited), exe_folder + "\\" + exe.name]
        client = subprocess.Popen(["wine"] + command, env=env, cwd=work,
                                  stdout=subprocess.DEVNULL, stderr=stderr)
        try:
            if case.dll is None:
                dialog = wait_until(lambda: session.xdotool("search", "--name", "^Error$").stdout.split(), 60)
                check(bool(dialog), name + ": the runtime-missing dialog appears")
                if dialog:
                    session.xdotool("windowfocus", "--sync", dialog[0])
                    session.xdotool("key", "Return")
            wait_until(lambda: client.poll() is not None, 60)
        finally:
            if client.poll() is None:
                client.kill()
                client.wait()
    records = log.read_text(encoding="utf-8").splitlines() if log.exists() else []
    report = [line for line in (work / "stderr.txt").read_text().splitlines() if line.strip()]

    if case.dll is None:
        check(client.returncode not in (0, None), "%s: non-zero exit status, got %s" % (name, client.returncode))
        check(not records, "%s: no runtime was started: %s" % (name, records[:2]))
        check(len(report) == 1 and report[0].endswith(": " + REPORT), "%s: the runtime error: %r" % (name, report))
        return
    started = [r[len("runtime "):] for r in records if r.startswith("runtime ")]
    check(client.returncode == 0 and not report,
          "%s: exit status 0 and no report, got %s, stderr %r" % (name, client.returncode, report))
    missing = [line for line in case.records if line not in records]
    check(not missing, "%s: the stand-in's log holds %s, missing %s" % (name, case.records, missing))
    dll = case.dll.format(exe_folder=exe_folder)
    check([p.lower() for p in started] == [dll.lower()], "%s: started %s, got %s" % (name, dll, started))
    created = [r for r in records if r.startswith("create environment ")]
    profile = case.profile or PROFILE % user_name()
    expected = "create environment check-running=1 runtime-type=%d user-data=%s apartment=sta" % (
        case.runtime_type, profile)
    check(created == [expected], "%s: %s, got %s" % (name, expected, created))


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
