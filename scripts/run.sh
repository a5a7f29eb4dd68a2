#!/usr/bin/env bash
# Builds the client and starts it in the user's session (Wayland or X11). With neither, it starts
# a virtual X display (Xvfb), writes a screenshot of the window once the page has painted (or
# says that it has not), says where, and keeps the client running until its window is closed.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/build-dirs.sh
bash scripts/deps.sh run
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORVINEL_BUILD_TESTS=OFF
cmake --build "$build" -j "$(nproc)" --target korvinel

# The user's own session, Wayland or X11: the toolkit picks Wayland when both are there. A
# Wayland session is also found by its socket when WAYLAND_DISPLAY is not set, as the toolkit
# finds it.
wayland_socket=${WAYLAND_DISPLAY:-wayland-0}
[[ $wayland_socket == /* ]] || wayland_socket=${XDG_RUNTIME_DIR:-/nonexistent}/$wayland_socket
if [ -n "${DISPLAY:-}" ] || [ -S "$wayland_socket" ]; then
  exec "$build/host/korvinel"
fi

# No display: one virtual display for the client, gone when the client ends.
display_fd=$(mktemp)
exec 3>"$display_fd"
Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 50); do [ -s "$display_fd" ] && break; sleep 0.1; done
export DISPLAY=":$(head -n1 "$display_fd")"
rm -f "$display_fd"
# A session bus, as a desktop session gives one (the toolkit looks for it at start).
bus=$(dbus-daemon --session --fork --nopidfile --print-address=1 --print-pid=1)
export DBUS_SESSION_BUS_ADDRESS=$(sed -n 1p <<<"$bus")
bus_pid=$(sed -n 2p <<<"$bus")
trap 'kill "$bus_pid" "$xvfb_pid" 2>/dev/null || true' EXIT

"$build/host/korvinel" &
client_pid=$!
echo "Korvinel is running on the virtual display $DISPLAY (process $client_pid)."

# The first start may take a while (caches, the web process), so there is no fixed wait: first
# the window, then the page painted into it, which shows many colours where an empty window has
# one or two, and then two shots alike, so the page has finished painting.
shot="$PWD/$build/korvinel-window.png"
previous="$PWD/$build/korvinel-window.previous.png"
window=
painted=
deadline=$((SECONDS + 90))
while [ $SECONDS -lt $deadline ] && kill -0 "$client_pid" 2>/dev/null; do
  window=${window:-$(xwininfo -root -tree 2>/dev/null | awk '/"Korvinel"/ { print $1; exit }')}
  if [ -n "$window" ] && import -window "$window" "$shot" 2>/dev/null &&
     [ "$(convert "$shot" -format %k info: 2>/dev/null || echo 0)" -gt 32 ]; then
    if [ -f "$previous" ] && compare -metric AE "$shot" "$previous" null: 2>/dev/null; then
      painted=yes
      break
    fi
    cp "$shot" "$previous"
  fi
  sleep 0.5
done
rm -f "$previous"
if [ -n "$painted" ]; then
  echo "Screenshot of the window: $shot"
elif ! kill -0 "$client_pid" 2>/dev/null; then
  echo "The client ended before its page was shown; no screenshot." >&2
elif [ -n "$window" ]; then
  echo "The page had not painted after 90 s; the screenshot shows the window as it was: $shot" >&2
else
  echo "No Korvinel window appeared within 90 s; no screenshot." >&2
fi
if [ -t 0 ]; then
  echo "Press Ctrl+C to stop (the virtual display has no way to close the window)."
else
  echo "To stop it: kill $client_pid"
fi
set +e
wait "$client_pid"
code=$?
echo "Korvinel ended with status $code."
exit "$code"
