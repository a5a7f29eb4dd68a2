#!/usr/bin/env bash
# Builds the client and starts it. With no display, it starts a virtual one (Xvfb), writes a
# screenshot of the window once the page has shown, says where, and keeps the client running
# until its window is closed.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh run
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$(nproc)" --target korvinel

if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  exec build/host/korvinel
fi

# No display: one virtual display for the client, gone when the client ends.
display_fd=$(mktemp)
exec 3>"$display_fd"
Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 50); do [ -s "$display_fd" ] && break; sleep 0.1; done
export DISPLAY=":$(head -n1 "$display_fd")"
rm -f "$display_fd"
trap 'kill "$xvfb_pid" 2>/dev/null || true' EXIT

build/host/korvinel &
client_pid=$!
echo "Korvinel is running on the virtual display $DISPLAY (process $client_pid)."

# The window shows the page a moment after it maps; wait for it, then for the page to paint.
for _ in $(seq 100); do
  xwininfo -root -tree 2>/dev/null | grep -q '"Korvinel"' && break
  kill -0 "$client_pid" 2>/dev/null || break
  sleep 0.2
done
sleep 3
shot="$PWD/build/korvinel-window.png"
if kill -0 "$client_pid" 2>/dev/null && import -window root "$shot"; then
  echo "Screenshot of the window: $shot"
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
