"""screen_watch.c's counterpart under sway: the moment the next window is mapped (sway's window
event "new"), and the moment a colour first appears on the column through that window's centre
(grim, read as PPM, as often as it can take one).

Usage: wayland_screen_watch.py RRGGBB   (WAYLAND_DISPLAY and SWAYSOCK name the session)
Prints "ready" once it listens, then "mapped NS" and "painted NS" (CLOCK_MONOTONIC,
nanoseconds), each on its own line; ends after "painted", or with status 1 after a minute."""

import json
import subprocess
import sys
import time


def column_shows(rect, colour):
    x, y, height = rect["x"] + rect["width"] // 2, rect["y"], rect["height"]
    shot = subprocess.run(["grim", "-t", "ppm", "-g", f"{x},{y} 1x{height}", "-"],
                          capture_output=True).stdout
    # P6, width, height, maximum, then the pixels: four fields separated by white space.
    fields = shot.split(maxsplit=4)
    pixels = fields[4] if len(fields) == 5 else b""
    return any(all(abs(pixels[i + k] - colour[k]) <= 3 for k in range(3))
               for i in range(0, len(pixels) - 2, 3))


def main():
    colour = bytes.fromhex(sys.argv[1])
    events = subprocess.Popen(["swaymsg", "-r", "-t", "subscribe", "-m", '["window"]'],
                              stdout=subprocess.PIPE, text=True)
    deadline = time.monotonic() + 60
    # swaymsg says nothing until the first event, so its subscription is given a moment.
    time.sleep(0.2)
    print("ready", flush=True)
    try:
        for line in events.stdout:
            event = json.loads(line)
            if event.get("change") == "new":
                print(f"mapped {time.monotonic_ns()}", flush=True)
                window = event["container"]["id"]
                break
        else:
            raise SystemExit("wayland_screen_watch: no window mapped")
        while time.monotonic() < deadline:
            tree = json.loads(subprocess.run(["swaymsg", "-r", "-t", "get_tree"],
                                             capture_output=True, text=True).stdout)
            nodes, rect = [tree], None
            while nodes:
                node = nodes.pop()
                if node.get("id") == window:
                    rect = node["rect"]
                nodes += node.get("nodes", []) + node.get("floating_nodes", [])
            if rect and rect["width"] > 2 and column_shows(rect, colour):
                print(f"painted {time.monotonic_ns()}", flush=True)
                return
        raise SystemExit("wayland_screen_watch: the colour never appeared")
    finally:
        events.terminate()


if __name__ == "__main__":
    main()
