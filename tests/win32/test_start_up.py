#!/usr/bin/env python3
"""The Windows client started under Wine without the web view runtime: its main window, the
runtime-missing dialog and the way the process ends.

  test_start_up.py --exe korvinel.exe --helpers DIR --prefix DIR --work DIR --case NAME

Each case starts the client at a display scale, with or without command-line arguments,
looks at the window and the dialog from a second Windows process (probe.exe) and from the X
side, answers the dialog with a key and checks the exit status and the report on stderr.
"""
import argparse
import os
import shutil
import subprocess
import sys
import time

from checks import check, finish
from wine_session import wait_until, wine_session

DIALOG_TEXT = (
    "Could not find the WebView2 Runtime.\n"
    "\n"
    "Make sure it is installed or download it from "
    '<A HREF="https://developer.microsoft.com/en-us/microsoft-edge/webview2/">'
    "https://developer.microsoft.com/en-us/microsoft-edge/webview2/</A>\n"
    "\n"
    "You may have it installed on another user account, but it is not available for this one.\n")

REPORT = ("Failed to setup app: runtime error: "
          "Could not find the webview runtime, make sure it is installed")

WS_OVERLAPPEDWINDOW = 0x00CF0000
WS_VISIBLE = 0x10000000

# name: (LogPixels, arguments, key that answers the dialog, client size, smallest client size)
CASES = {
    "scale-100-enter": (96, [], "Return", (1280, 820), (375, 600)),
    "scale-150-escape-arguments": (144, ["--flag", "value", "https://example.invalid/", "-x"],
                                   "Escape", (1920, 1230), (563, 900)),
}


def parse_probe(output):
    values, children = {}, []
    for line in output.splitlines():
        key, _, value = line.partition("=")
        if key == "child":
            cls, _, text = value.partition("|")
            children.append((cls, text.replace("\\n", "\n").replace("\\r", "\r")
                             .replace("\\\\", "\\")))
        else:
            values[key] = value
    return values, children


def size(text):
    width, _, height = text.partition("x")
    return int(width), int(height)


def x_window(session, name):
    result = session.xdotool("search", "--name", "^%s$" % name)
    ids = result.stdout.split()
    return ids[0] if ids else None


def x_icon(session, window):
    """The first image of the window's _NET_WM_ICON as (width, height, [ARGB...])."""
    result = session.run(["xprop", "-notype", "-id", window, "32c", "_NET_WM_ICON"])
    _, _, numbers = result.stdout.partition("=")
    values = [int(v) for v in numbers.replace(",", " ").split()]
    if len(values) < 2:
        return None
    width, height = values[0], values[1]
    return width, height, values[2:2 + width * height]


def run_case(session, args, name):
    dpi, arguments, key, client, smallest = CASES[name]
    work = os.path.join(args.work, name)
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    # A folder of its own, in a prefix where no runtime is installed.
    exe = os.path.join(work, "korvinel.exe")
    shutil.copy(args.exe, exe)
    probe = os.path.join(args.helpers, "korvinel_probe.exe")

    session.set_dpi(dpi)
    stdout = open(os.path.join(work, "stdout.txt"), "w")
    stderr = open(os.path.join(work, "stderr.txt"), "w")
    client_process = session.start([exe] + arguments, stdout, stderr, cwd=work)
    try:
        window = session.wine([probe, "window", "30000"], timeout=90)
        values, _ = parse_probe(window.stdout)
        check(window.returncode == 0, "main window appears (%s)" % values.get("error", "found"))
        check(values.get("title") == "Korvinel", "title is Korvinel")
        check(values.get("client") == "%dx%d" % client,
              "client area %dx%d, got %s" % (client + (values.get("client"),)))
        check(values.get("clientAtMinimum") == "%dx%d" % smallest,
              "smallest client area %dx%d, got %s" % (smallest + (values.get("clientAtMinimum"),)))
        check(values.get("clientRestored") == "%dx%d" % client, "size comes back after the minimum")
        check(values.get("maxTrackUnchanged") == "1", "no maximum size")
        style = int(values.get("style", "0"), 16)
        check(style & WS_OVERLAPPEDWINDOW == WS_OVERLAPPEDWINDOW and style & WS_VISIBLE,
              "visible, with title bar, system menu, resizable border, minimise and maximise")
        check(values.get("classBrush") == "none", "no background brush")
        check(values.get("menu") == "none", "no menu bar")

        x_main = x_window(session, "Korvinel")
        icon = x_icon(session, x_main) if x_main else None
        check(icon is not None, "the window carries an icon")
        if icon:
            width, height, pixels = icon
            top = pixels[(height // 10) * width + width // 2] & 0xFFFFFFFF
            check(width == height and width > 0, "square icon, %dx%d" % (width, height))
            check(top == 0xFFE11D48, "icon is the red square, got %08X" % top)
            check(pixels[0] >> 24 == 0, "icon corner is transparent")

        dialog = session.wine([probe, "dialog", "30000"], timeout=90)
        values, children = parse_probe(dialog.stdout)
        check(dialog.returncode == 0, "Error dialog appears (%s)" % values.get("error", "found"))
        check(values.get("dialogs") == "1", "exactly one dialog")
        check(values.get("mainVisible") == "1", "the main window is on screen under the dialog")
        check(values.get("owner") == "none", "the dialog has no owner window")
        texts = [text for cls, text in children if cls == "SysLink"]
        check(texts == [DIALOG_TEXT], "dialog text, got %r" % texts)
        buttons = [text for cls, text in children if cls == "Button"]
        check(buttons == ["OK"], "one OK button, got %r" % buttons)
        session.screenshot(os.path.join(work, "window-and-dialog.png"))

        x_dialog = x_window(session, "Error")
        check(x_dialog is not None, "the dialog is on the X display")
        if x_dialog:
            session.xdotool("windowfocus", "--sync", x_dialog)
            time.sleep(0.5)
            session.xdotool("key", key)
        code = wait_until(lambda: client_process.poll() is not None, 30)
        check(code is not None, "%s ends the process" % key)
    finally:
        if client_process.poll() is None:
            client_process.kill()
            client_process.wait()
        stdout.close()
        stderr.close()

    with open(os.path.join(work, "stderr.txt")) as f:
        report = [line for line in f.read().splitlines() if line.strip()]
    check(client_process.returncode not in (0, None),
          "non-zero exit status, got %s" % client_process.returncode)
    check(len(report) == 1 and report[0].endswith(": " + REPORT),
          "one report on stderr ending in the runtime error, got %r" % report)


def main():
    parser = argparse.ArgumentParser()
    for option in ("--exe", "--helpers", "--prefix", "--work", "--case"):
        parser.add_argument(option, required=True)
    args = parser.parse_args()
    if args.case not in CASES:
        sys.exit("unknown case " + args.case)
    for path in (args.exe, os.path.join(args.helpers, "korvinel_probe.exe")):
        if not os.path.exists(path):
            sys.exit("%s is missing: build the Windows program first (build-win)" % path)
    os.makedirs(args.work, exist_ok=True)
    with wine_session(args.prefix) as session:
        run_case(session, args, args.case)
    finish()


if __name__ == "__main__":
    main()
