#!/usr/bin/env bash
# Runs the bridge's engine test: an HTTPS server on loopback serving pages/, and the
# test program under Xvfb with a profile of its own.
# Usage: run_engine_test.sh TEST_PROGRAM
set -euo pipefail
program=$1
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
server=
cleanup() {
  [ -n "$server" ] && kill "$server" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

python3 "$here/https_server.py" "$here/pages" "$work" >"$work/server" &
server=$!
# The certificates are made first: generous, on a loaded machine.
for _ in $(seq 300); do [ "$(wc -l <"$work/server")" -ge 2 ] && break; sleep 0.1; done
port=$(sed -n 1p "$work/server")
cert=$(sed -n 2p "$work/server")
[ -n "$port" ] && [ -n "$cert" ] || { echo "the HTTPS test server did not start" >&2; exit 1; }

export HOME=$work/home XDG_DATA_HOME=$work/data XDG_CACHE_HOME=$work/cache
export XDG_CONFIG_HOME=$work/config GDK_BACKEND=x11 LIBGL_ALWAYS_SOFTWARE=1
mkdir -p "$HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_CONFIG_HOME"
xvfb-run -a -s "-screen 0 1600x1000x24" "$program" "https://127.0.0.1:$port/" "$cert" "${@:2}"
