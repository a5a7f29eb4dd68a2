#!/usr/bin/env python3
"""The Windows setup program and its uninstaller: read back with pefile, and run under Wine on
Xvfb in a prefix of their own.

  test_installer.py --build-win DIR --source DIR --version X.Y.Z --prefix DIR --work DIR
                    --case NAME

  resources  the setup program: 64-bit, windowed, no elevation, the program's icon, its own
             version block (no Wine)
  lifecycle  silent install: the files (the program stripped, with its resources), the Start
             menu shortcut, each value of the uninstall entry, the log; the installed program
             starts against the stand-in runtime and shows its window; reinstalls of the same
             and of another version over it; silent uninstall: files, shortcut and entry
             gone, the profile folder kept
  runtime    installs with each kind of runtime record: found where the program would find
             one, otherwise status 0 and the note with the runtime's download address
  running    an install into a folder given with /D=; installing another version (into the
             same folder, found through the entry) and uninstalling while the installed
             program runs: non-zero status and nothing changed; once it is closed, the install
             goes ahead
  wizard     the wizard: asks to close the running program, then installs with the desktop
             shortcut ticked
"""
import argparse
import os
import re
import shutil
import struct
import subprocess
import sys
import time
import xml.etree.ElementTree as ET

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))

import pefile  # noqa: E402

import check_resources as resources  # noqa: E402
from checks import check, finish  # noqa: E402
from standin_runtime import Installation  # noqa: E402
from standin_runtime import install as install_standin  # noqa: E402
from wine_session import wait_until, wine_session  # noqa: E402

UNINSTALL_KEY = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\com.korvinel.client"
PROGRAM_FILES = {"korvinel.exe", "uninstall.exe", "install.log"}
SHORTCUT = "Korvinel.lnk"
PROFILE = "com.korvinel.client"

RUNNING_STATUS = 2
WS_VISIBLE = 0x10000000


def program_download_address(exe):
    """The address the program's runtime-missing dialog links to, read from the program."""
    with open(exe, "rb") as f:
        data = f.read()
    found = re.search(rb'H\0R\0E\0F\0=\0"\0((?:[^"\0]\0)+)"\0', data)
    return found.group(1).decode("utf-16-le") if found else None


def utf16z(data, start):
    end = start
    while data[end:end + 2] not in (b"\0\0", b""):
        end += 2
    return data[start:end].decode("utf-16-le")


def parse_link(path):
    """(target, icon location, icon index) of a shell link file."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:4] != b"\x4c\0\0\0":
        return None
    flags = struct.unpack_from("<I", data, 0x14)[0]
    icon_index = struct.unpack_from("<i", data, 0x38)[0]
    offset = 0x4C
    if flags & 0x1:  # target ID list
        offset += 2 + struct.unpack_from("<H", data, offset)[0]
    target = None
    if flags & 0x2:  # link info
        size, header, info_flags, _, base = struct.unpack_from("<IIIII", data, offset)
        if info_flags & 0x1:
            if header >= 0x24:
                target = utf16z(data, offset + struct.unpack_from("<I", data, offset + 0x1C)[0])
            else:
                end = data.index(b"\0", offset + base)
                target = data[offset + base:end].decode("latin-1")
        offset += size
    strings = []
    unicode = bool(flags & 0x80)
    # Name, relative path, working folder, arguments, icon location: each when its flag is set.
    for bit in (0x4, 0x8, 0x10, 0x20, 0x40):
        if not flags & bit:
            strings.append(None)
            continue
        count = struct.unpack_from("<H", data, offset)[0]
        width = 2 if unicode else 1
        raw = data[offset + 2:offset + 2 + count * width]
        # Some writers count the terminating null as well.
        strings.append(raw.decode("utf-16-le" if unicode else "latin-1").rstrip("\0"))
        offset += 2 + count * width
    return target, strings[4], icon_index


def read_log(path):
    if not os.path.exists(path):
        return None
    with open(path, "rb") as f:
        return f.read().decode("utf-16").splitlines()


class Machine:
    """The Wine prefix seen as the user's Windows account: where things land, and the setup
    programs run in it."""

    def __init__(self, session, args):
        self.session = session
        self.args = args
        # No menu entries on the machine for the shortcuts the setup makes.
        session.env["WINEDLLOVERRIDES"] += ";winemenubuilder.exe=d"
        self.local_w = self.expand("%LOCALAPPDATA%")
        self.local = self.unix(self.local_w)
        profile_w = self.expand("%USERPROFILE%")
        self.start_menu = os.path.join(
            self.unix(self.expand("%APPDATA%")), "Microsoft", "Windows", "Start Menu", "Programs")
        self.desktop = os.path.join(self.unix(profile_w), "Desktop")
        self._keep_user_folders_inside(self.unix(profile_w))
        self.install_w = self.local_w + r"\Programs\Korvinel"
        self.install = os.path.join(self.local, "Programs", "Korvinel")
        self.profile = os.path.join(self.local, PROFILE)
        self.setup = os.path.join(args.build_win, "korvinel-%s-setup.exe" % args.version)
        self.shipped = os.path.join(args.build_win, "packaging", "windows", "korvinel.exe")
        self.standin = os.path.join(args.build_win, "tests", "win32", "standin",
                                    "EmbeddedBrowserWebView.dll")

    def expand(self, text):
        return self.session.wine(["cmd", "/c", "echo", text]).stdout.strip()

    def unix(self, windows_path):
        return self.session.run(["winepath", "-u", windows_path]).stdout.strip()

    def windows(self, unix_path):
        return self.session.run(["winepath", "-w", unix_path]).stdout.strip()

    def _keep_user_folders_inside(self, profile):
        # A fresh prefix links Desktop and the other user folders to the Unix home folder; a
        # shortcut put on the desktop must stay inside the prefix.
        for name in os.listdir(profile):
            path = os.path.join(profile, name)
            if os.path.islink(path):
                os.unlink(path)
                os.makedirs(path)

    def reset(self):
        """No install, no shortcut, no uninstall entry, no runtime record, no profile."""
        for path in (self.install, self.profile, os.path.join(self.start_menu, SHORTCUT),
                     os.path.join(self.desktop, SHORTCUT)):
            if os.path.isdir(path):
                shutil.rmtree(path)
            elif os.path.exists(path):
                os.remove(path)
        self.session.wine(["reg", "delete", UNINSTALL_KEY, "/f"])
        self.install_runtimes([])

    def install_runtimes(self, installations):
        """Installs the stand-in runtime as each of `installations` records it, and nothing
        else."""
        install_standin(self.session.prefix, self.standin, installations, run=self.session.wine)

    def uninstall_entry(self):
        result = self.session.wine(["reg", "query", UNINSTALL_KEY])
        if result.returncode != 0:
            return None
        values = {}
        for line in result.stdout.splitlines():
            parts = line.strip().split(None, 2)
            if len(parts) >= 2 and parts[1].startswith("REG_"):
                value = parts[2] if len(parts) > 2 else ""
                values[parts[0]] = int(value, 16) if parts[1] == "REG_DWORD" else value
        return values

    def run_setup(self, setup, arguments, timeout=180):
        return self.session.wine([setup] + arguments, timeout=timeout)

    def make_setup(self, version):
        """Another version's setup program, made from the same script and program."""
        out = os.path.join(self.args.work, "korvinel-%s-setup.exe" % version)
        major, minor, patch = version.split(".")
        result = subprocess.run(
            ["makensis", "-V2", "-WX", "-NOCD", "-DVERSION=" + version,
             "-DFILEVERSION=%s.%s.%s.0" % (major, minor, patch), "-DAPP_ID=" + PROFILE,
             "-DPROGRAM=" + self.shipped,
             "-DICON=" + os.path.join(self.args.source, "icons", "icon.ico"), "-DOUTFILE=" + out,
             os.path.join(self.args.source, "packaging", "windows", "korvinel.nsi")],
            capture_output=True, text=True, timeout=300)
        if result.returncode != 0:
            raise RuntimeError("makensis failed: " + result.stdout + result.stderr)
        return out

    def snapshot(self):
        """The install folder's files with their bytes, the shortcut and the uninstall entry."""
        files = {}
        if os.path.isdir(self.install):
            for name in os.listdir(self.install):
                with open(os.path.join(self.install, name), "rb") as f:
                    files[name] = f.read()
        link = os.path.join(self.start_menu, SHORTCUT)
        return files, os.path.exists(link), self.uninstall_entry()

    def start_program(self, stdout, stderr, env=None):
        command = ["wine", os.path.join(self.install, "korvinel.exe")]
        return subprocess.Popen(command, env=dict(self.session.env, **(env or {})),
                                stdout=stdout, stderr=stderr, cwd=self.args.work)


def check_installed(machine, version, desktop=False, install=None, install_w=None):
    """Everything a completed install leaves behind."""
    install = install or machine.install
    install_w = install_w or machine.install_w
    names = set(os.listdir(install)) if os.path.isdir(install) else set()
    check(names == PROGRAM_FILES, "the install folder holds %s, got %s"
          % (sorted(PROGRAM_FILES), sorted(names)))
    if names != PROGRAM_FILES:
        return
    program = os.path.join(install, "korvinel.exe")
    with open(program, "rb") as f, open(machine.shipped, "rb") as shipped:
        check(f.read() == shipped.read(), "korvinel.exe is the shipped program")
    check(pefile.PE(os.path.join(install, "uninstall.exe")).FILE_HEADER.Machine == 0x8664,
          "uninstall.exe is a 64-bit program")

    target = install_w + "\\korvinel.exe"
    link = parse_link(os.path.join(machine.start_menu, SHORTCUT))
    check(link == (target, target, 0),
          "the Start menu shortcut Korvinel starts the program, with its icon, got %r" % (link,))
    desktop_link = os.path.join(machine.desktop, SHORTCUT)
    if desktop:
        check(os.path.exists(desktop_link) and parse_link(desktop_link) == (target, target, 0),
              "the desktop shortcut starts the program, with its icon")
    else:
        check(not os.path.exists(desktop_link), "no desktop shortcut unless ticked")

    entry = machine.uninstall_entry() or {}
    size = entry.pop("EstimatedSize", 0)
    files = sum(os.path.getsize(os.path.join(install, name))
                for name in ("korvinel.exe", "uninstall.exe"))
    check(abs(size - files / 1024) <= 2, "estimated size %d KiB for %d bytes" % (size, files))
    uninstaller = '"%s\\uninstall.exe"' % install_w
    expected = {
        "DisplayName": "Korvinel", "DisplayVersion": version, "Publisher": "Korvinel",
        "DisplayIcon": target + ",0", "InstallLocation": install_w,
        "UninstallString": uninstaller, "QuietUninstallString": uninstaller + " /S",
        "NoModify": 1, "NoRepair": 1}
    check(entry == expected, "the uninstall entry's values, got %r" % entry)

    log = read_log(os.path.join(install, "install.log")) or []
    check(log[:1] == ["Installing Korvinel %s into %s" % (version, install_w)],
          "the log starts with what is installed where, got %r" % log[:1])
    check(log[-1:] == ["Done"], "the log ends with Done, got %r" % log[-1:])


def section_names(path):
    """Section names, the long ones ("/4") looked up in the string table after the symbols."""
    pe = pefile.PE(path)
    with open(path, "rb") as f:
        data = f.read()
    strings = pe.FILE_HEADER.PointerToSymbolTable + 18 * pe.FILE_HEADER.NumberOfSymbols
    names = []
    for section in pe.sections:
        name = section.Name.rstrip(b"\0").decode()
        if name.startswith("/") and pe.FILE_HEADER.PointerToSymbolTable:
            start = strings + int(name[1:])
            name = data[start:data.index(b"\0", start)].decode()
        names.append(name)
    return pe, names


def check_shipped_program(machine):
    """The program inside the setup: no debug information, which stays beside the build, and
    every resource of the program kept."""
    pe, names = section_names(machine.shipped)
    check(not [n for n in names if n.startswith(".debug")],
          "no debug sections in the shipped program, got %r" % names)
    check(pe.FILE_HEADER.NumberOfSymbols == 0, "no symbols in the shipped program")
    link = [s for s, n in zip(pe.sections, names) if n == ".gnu_debuglink"]
    check(bool(link) and link[0].get_data().startswith(b"korvinel.exe.debug\0"),
          "the shipped program names its debug file")
    built = os.path.join(machine.args.build_win, "host", "korvinel.exe")
    check(os.path.getsize(machine.shipped) < os.path.getsize(built),
          "the shipped program (%d bytes) is smaller than the built one (%d bytes)"
          % (os.path.getsize(machine.shipped), os.path.getsize(built)))
    debug = machine.shipped + ".debug"
    debug_names = section_names(debug)[1] if os.path.exists(debug) else []
    check({".debug_info", ".debug_line"} <= set(debug_names),
          "the debug information is kept in %s, got %r" % (debug, debug_names))
    found = resources.resources(pe)
    resources.check_version(pe)
    resources.check_icons(found, os.path.join(machine.args.source, "icons", "icon.ico"))
    resources.check_manifest(found)


def case_resources(args):
    setup = os.path.join(args.build_win, "korvinel-%s-setup.exe" % args.version)
    if not os.path.exists(setup):
        sys.exit(setup + " is missing: build the Windows setup program first (build-win)")
    pe = pefile.PE(setup)
    check(pe.FILE_HEADER.Machine == 0x8664 and pe.OPTIONAL_HEADER.Subsystem == 2,
          "a 64-bit windowed program")
    found = resources.resources(pe)

    manifest = ET.fromstring(found[(resources.RT_MANIFEST, 1)][0][1])
    levels = [e.attrib.get("level") for e in manifest.iter()
              if e.tag.endswith("}requestedExecutionLevel")]
    check(levels == ["asInvoker"], "runs as the user, no elevation prompt, got %r" % levels)

    groups = [key for key in found if key[0] == resources.RT_GROUP_ICON]
    check(len(groups) == 1, "one icon group")
    if groups:
        data = found[groups[0]][0][1]
        count = struct.unpack_from("<H", data, 4)[0]
        entries = [struct.unpack_from("<BBBBHHIH", data, 6 + 14 * i) for i in range(count)]
        images = [found.get((resources.RT_ICON, e[7]), [(None, b"")])[0][1] for e in entries]
        source = resources.ico_images(os.path.join(args.source, "icons", "icon.ico"))
        check(sorted(images) == sorted(source), "its icon is the program's icon, every image")

    fixed = pe.VS_FIXEDFILEINFO[0]
    major, minor, patch = (int(part) for part in args.version.split("."))
    packed = ((major << 16) | minor, patch << 16)
    check((fixed.FileVersionMS, fixed.FileVersionLS) == packed, "file version %s.0" % args.version)
    check((fixed.ProductVersionMS, fixed.ProductVersionLS) == packed,
          "product version %s.0" % args.version)
    check(fixed.FileType == 1, "an application")
    languages, strings, translations = resources.version_strings(pe)
    check(languages == [b"040904b0"], "one string table, English, Unicode")
    check(strings == {"CompanyName": "Korvinel", "FileDescription": "Korvinel Setup",
                      "FileVersion": args.version, "ProductName": "Korvinel",
                      "ProductVersion": args.version,
                      "OriginalFilename": "korvinel-%s-setup.exe" % args.version},
          "the setup program's strings, got %r" % strings)
    check(translations == [{"Translation": "0x0409 0x04b0"}],
          "translation English/1200, got %r" % translations)


def windows_named(machine, name):
    return machine.session.xdotool("search", "--onlyvisible", "--name", "^%s$" % name) \
        .stdout.split()


def press(machine, window, *keys):
    machine.session.xdotool("windowfocus", "--sync", window)
    time.sleep(0.5)
    for key in keys:
        machine.session.xdotool("key", key)
        time.sleep(0.5)


def case_lifecycle(machine):
    check_shipped_program(machine)
    machine.reset()
    runtime = Installation("stable", "user", "145.0.3800.47")
    machine.install_runtimes([runtime])
    result = machine.run_setup(machine.setup, ["/S"])
    check(result.returncode == 0, "silent install ends with status 0, got %d" % result.returncode)
    check_installed(machine, machine.args.version)
    log = read_log(os.path.join(machine.install, "install.log")) or []
    check("WebView2 Runtime found: %s in %s" % (runtime.version, runtime.folder()) in log,
          "the log names the runtime found, got %r" % log)

    # The installed program, started as the shortcut starts it, reaches the stand-in runtime
    # and shows its window; closing the window ends it with status 0.
    standin_log = os.path.join(machine.args.work, "standin.log")
    with open(os.path.join(machine.args.work, "program.out"), "w") as out, \
            open(os.path.join(machine.args.work, "program.err"), "w") as err:
        program = machine.start_program(out, err, {"KORVINEL_STANDIN_LOG": standin_log})
        try:
            probe = os.path.join(machine.args.build_win, "tests", "win32", "korvinel_probe.exe")
            shown = machine.session.wine([probe, "window", "30000"], timeout=90)
            values = dict(line.partition("=")[::2] for line in shown.stdout.splitlines())
            check(shown.returncode == 0 and values.get("title") == "Korvinel"
                  and int(values.get("style", "0"), 16) & WS_VISIBLE,
                  "the installed program shows its window, got %r" % values)
            windows = windows_named(machine, "Korvinel")
            if windows:
                machine.session.xdotool("windowfocus", "--sync", windows[0])
                machine.session.xdotool("key", "alt+F4")
            code = wait_until(lambda: program.poll() is not None, 60)
            check(code is not None and program.returncode == 0,
                  "closing the window ends the program with status 0, got %s" % program.poll())
        finally:
            if program.poll() is None:
                program.kill()
                program.wait()
    records = open(standin_log, encoding="utf-8").read().splitlines() \
        if os.path.exists(standin_log) else []
    check("runtime " + runtime.dll() in records,
          "the program found the installed runtime through its records, got %r"
          % [r for r in records if r.startswith("runtime ")])
    check(any(r.startswith("create environment ") for r in records),
          "the program created its web view environment with the runtime")

    os.makedirs(machine.profile, exist_ok=True)
    marker = os.path.join(machine.profile, "marker.txt")
    with open(marker, "w") as f:
        f.write("the user's own data")

    # The same version again over a damaged program file: replaced in place.
    with open(os.path.join(machine.install, "korvinel.exe"), "r+b") as f:
        f.write(b"damaged")
    result = machine.run_setup(machine.setup, ["/S"])
    check(result.returncode == 0, "reinstall ends with status 0, got %d" % result.returncode)
    check_installed(machine, machine.args.version)

    # Another version over it: the same folder, the entry names the new version.
    other = machine.make_setup("9.8.7")
    result = machine.run_setup(other, ["/S"])
    check(result.returncode == 0, "installing another version over it ends with status 0")
    check_installed(machine, "9.8.7")

    # Silent uninstall, as the entry says to do it. The uninstaller hands over to a copy of
    # itself outside the folder and returns at once; the copy does the work.
    entry = machine.uninstall_entry() or {}
    quiet = re.fullmatch(r'"([^"]+)" (.*)', entry.get("QuietUninstallString", ""))
    check(quiet is not None, "a quiet uninstall command")
    if quiet:
        result = machine.session.wine([quiet.group(1)] + quiet.group(2).split())
        check(result.returncode == 0, "silent uninstall starts")
        gone = wait_until(lambda: not os.path.exists(machine.install)
                          and machine.uninstall_entry() is None, 90)
        check(bool(gone), "the install folder and the uninstall entry are gone")
        check(not os.path.exists(os.path.join(machine.start_menu, SHORTCUT)),
              "the Start menu shortcut is gone")
        check(os.path.exists(marker), "the profile folder and its files stay")


# name: (runtime installations, the one the setup finds or None)
RUNTIME_CASES = [
    ("none", [], None),
    ("per-user", [Installation("stable", "user", "131.0.2903.146")], 0),
    ("machine-wide-beta", [Installation("beta", "machine", "132.0.2957.11")], 0),
    ("machine-before-user", [Installation("stable", "user", "131.0.2903.146"),
                             Installation("stable", "machine", "120.0.2210.91")], 1),
    ("stable-before-canary", [Installation("canary", "user", "134.0.3000.0"),
                              Installation("stable", "user", "131.0.2903.146")], 1),
    # Each installation before the last is one the program skips; the search goes on past them.
    ("unusable-skipped", [
        Installation("stable", "machine", "131.0.2903.146", record="empty"),
        Installation("stable", "user", "not-a-version"),
        Installation("beta", "machine", "85.0.564.40"),
        Installation("beta", "user", "131.0.2903.147", with_dll=False),
        Installation("dev", "machine", "131.0.2903"),
        Installation("dev", "user", "133.0.3065.4")], 5),
    ("only-unusable", [
        Installation("stable", "machine", "131.0.2903.146", record="missing"),
        Installation("beta", "machine", "85.0.564.40"),
        Installation("dev", "user", "131.0.2903.147", with_dll=False),
        Installation("canary", "user", "1.2.3.x")], None),
]


def case_runtime(machine):
    note = ("The WebView2 Runtime is not installed. Korvinel needs it to run: download it from "
            + str(program_download_address(os.path.join(machine.args.build_win, "host",
                                                         "korvinel.exe"))))
    for name, installations, expected in RUNTIME_CASES:
        machine.reset()
        machine.install_runtimes(installations)
        result = machine.run_setup(machine.setup, ["/S"])
        check(result.returncode == 0, "%s: status 0, got %d" % (name, result.returncode))
        log = read_log(os.path.join(machine.install, "install.log")) or []
        found = [line for line in log if line.startswith("WebView2 Runtime found: ")]
        if expected is not None:
            runtime = installations[expected]
            line = "WebView2 Runtime found: %s in %s" % (runtime.version, runtime.folder())
            check(found == [line], "%s: %s, got %r" % (name, line, found))
            check(note not in log, "%s: no note about a missing runtime" % name)
        else:
            check(not found and note in log, "%s: the note in the log, got %r" % (name, log))


def case_running(machine):
    machine.reset()
    folder = os.path.join(machine.args.work, "Apps", "Korvinel Client")
    os.makedirs(os.path.dirname(folder))
    folder_w = machine.windows(os.path.dirname(folder)) + "\\Korvinel Client"
    machine.install, machine.install_w = folder, folder_w
    # /D= (and the uninstaller's _?=) takes the rest of the command line as it is, unquoted,
    # spaces and all; Wine quotes an argument that holds a space, so the folder goes in as its
    # space-separated pieces.
    result = machine.run_setup(machine.setup, ["/S"] + ("/D=" + folder_w).split(" "))
    check(result.returncode == 0, "install into a folder of the user's choice")
    check_installed(machine, machine.args.version)
    # Without a runtime the program stays open with its runtime-missing dialog.
    with open(os.path.join(machine.args.work, "program.out"), "w") as out, \
            open(os.path.join(machine.args.work, "program.err"), "w") as err:
        program = machine.start_program(out, err)
        try:
            dialog = wait_until(lambda: windows_named(machine, "Error"), 60) or []
            check(bool(dialog), "the installed program is running")
            before = machine.snapshot()
            other = machine.make_setup("9.8.7")
            result = machine.run_setup(other, ["/S"])
            check(result.returncode == RUNNING_STATUS,
                  "silent install while it runs: status %d, got %d"
                  % (RUNNING_STATUS, result.returncode))
            check(machine.snapshot() == before, "nothing changed by the install")
            # In place (_?=), so that the uninstaller's own status comes back.
            result = machine.session.wine([os.path.join(machine.install, "uninstall.exe"), "/S"]
                                          + ("_?=" + machine.install_w).split(" "))
            check(result.returncode == RUNNING_STATUS,
                  "silent uninstall while it runs: status %d, got %d"
                  % (RUNNING_STATUS, result.returncode))
            check(machine.snapshot() == before, "nothing changed by the uninstall")
            if dialog:
                machine.session.xdotool("windowfocus", "--sync", dialog[0])
                machine.session.xdotool("key", "Return")
            check(wait_until(lambda: program.poll() is not None, 30) is not None,
                  "the program ends")
        finally:
            if program.poll() is None:
                program.kill()
                program.wait()
    result = machine.run_setup(other, ["/S"])
    check(result.returncode == 0, "once it is closed the install goes ahead")
    check_installed(machine, "9.8.7")


def case_wizard(machine):
    machine.reset()
    result = machine.run_setup(machine.setup, ["/S"])
    check(result.returncode == 0, "first install")
    # The wizard's install writes the log afresh.
    os.remove(os.path.join(machine.install, "install.log"))
    title = "Korvinel %s Setup" % machine.args.version
    shots = machine.args.work
    with open(os.path.join(shots, "program.out"), "w") as out, \
            open(os.path.join(shots, "program.err"), "w") as err:
        program = machine.start_program(out, err)
        setup = None
        try:
            # The program first, its dialog moved to a corner: the wizard then opens on top,
            # uncovered, and takes the keys.
            running = wait_until(lambda: windows_named(machine, "Error"), 60) or []
            check(bool(running), "the program runs")
            if running:
                machine.session.xdotool("windowmove", "--sync", running[0], "0", "0")
            setup = subprocess.Popen(["wine", machine.setup], env=machine.session.env,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            wizard = wait_until(lambda: windows_named(machine, title), 60) or []
            check(len(wizard) == 1, "the wizard is open")
            if len(wizard) != 1:
                return
            time.sleep(2)
            # Welcome, then the folder page, which the install folder fills in.
            press(machine, wizard[0], "Return")
            time.sleep(1)
            press(machine, wizard[0], "Return")
            box = wait_until(lambda: [w for w in windows_named(machine, title)
                                      if w not in wizard], 30) or []
            check(len(box) == 1, "the wizard asks to close the running program")
            machine.session.screenshot(os.path.join(shots, "wizard-asks.png"))
            # The user closes the program and answers Retry: the wizard goes on.
            program.kill()
            program.wait()
            if box:
                press(machine, box[0], "Return")
            check(bool(wait_until(lambda: box[0] not in windows_named(machine, title), 30))
                  if box else False, "the question is gone after Retry")
            # The components page: tick the desktop shortcut, the second entry, then install.
            time.sleep(1)
            press(machine, wizard[0], "Down", "space")
            machine.session.screenshot(os.path.join(shots, "wizard-components.png"))
            press(machine, wizard[0], "Return")
            log = os.path.join(machine.install, "install.log")
            check(bool(wait_until(lambda: (read_log(log) or [""])[-1] == "Done", 60)),
                  "the wizard installs")
            time.sleep(2)
            machine.session.screenshot(os.path.join(shots, "wizard-finish.png"))
            press(machine, wizard[0], "Return")
            code = wait_until(lambda: setup.poll() is not None, 30)
            check(code is not None and setup.returncode == 0,
                  "Finish ends the wizard with status 0, got %s" % setup.poll())
        finally:
            for process in (program, setup):
                if process and process.poll() is None:
                    process.kill()
                    process.wait()
    check_installed(machine, machine.args.version, desktop=True)


CASES = {"lifecycle": case_lifecycle, "runtime": case_runtime, "running": case_running,
         "wizard": case_wizard}


def main():
    parser = argparse.ArgumentParser()
    for option in ("--build-win", "--source", "--version", "--prefix", "--work", "--case"):
        parser.add_argument(option, required=True)
    args = parser.parse_args()
    if args.case == "resources":
        case_resources(args)
    elif args.case in CASES:
        for path in (os.path.join(args.build_win, "korvinel-%s-setup.exe" % args.version),
                     os.path.join(args.build_win, "packaging", "windows", "korvinel.exe")):
            if not os.path.exists(path):
                sys.exit("%s is missing: build the Windows setup program first (build-win)"
                         % path)
        args.work = os.path.join(os.path.abspath(args.work), args.case)
        shutil.rmtree(args.work, ignore_errors=True)
        os.makedirs(args.work)
        with wine_session(args.prefix) as session:
            session.set_dpi(96)
            CASES[args.case](Machine(session, args))
    else:
        sys.exit("unknown case " + args.case)
    finish()


if __name__ == "__main__":
    main()
