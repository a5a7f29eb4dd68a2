#!/usr/bin/env bash
# Builds and tests the client on Debian 13 from a Debian 12 machine, in a minimal Debian 13
# chroot made once in build-chroots/trixie/ and reused after that. Root only.
#   debian13.sh                   the whole suite there (scripts/test.sh in the chroot)
#   debian13.sh ci                the build and the cases CI runs there (see ci_cases), with the
#                                 time each stage took (scripts/stage-times.sh)
#   debian13.sh ctest ARGS...     builds, then ctest ARGS... (e.g. -R 'gtk\.a11y\.')
#   debian13.sh shell | run COMMAND...
#   debian13.sh setup             only makes the chroot and installs what deps.sh lists
# The tree is seen at its own path inside; Debian 13 builds in build-deb13/ (build-dirs.sh).
set -euo pipefail
tree=$(cd "$(dirname "$0")/.." && pwd)
root=$tree/build-chroots/trixie

# What CI runs on Debian 13 beside the build: the unit tests, the end-to-end window, connect,
# failure page, rendering-path and screen-reader cases, and the package.
ci_cases='^(host\.|bridge_unit$|bridge_engine$|gtk\.e2e\.(window|handover|rendering_paths)$|gtk\.connection_failure\.|gtk\.a11y\.|gtk\.package\.)'

[ "$(id -u)" = 0 ] || { echo "debian13.sh: needs root (a chroot, mounts, apt)" >&2; exit 1; }

inside() {
  bash "$tree/scripts/chroot.sh" run "$root" --bind "$tree" -- \
    env -i HOME=/root LANG=C.UTF-8 TERM="${TERM:-dumb}" \
    PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    bash -c 'cd "$0" && exec "$@"' "$tree" "$@"
}

setup() {
  mkdir -p "$tree/build-chroots"
  exec 8>"$tree/build-chroots/trixie-setup.lock"
  flock 8
  if [ ! -e "$root/.korvinel-chroot" ]; then
    rm -rf "$root.unfinished"
    bash "$tree/scripts/chroot.sh" unpack trixie "$root.unfinished"
    # A chroot to build and test in: dpkg need not sync every file it writes (a crash means
    # making it again), and the documentation of some 900 packages is left out.
    cat >"$root.unfinished/etc/dpkg/dpkg.cfg.d/korvinel-chroot" <<'EOF'
force-unsafe-io
path-exclude /usr/share/doc/*
path-include /usr/share/doc/*/copyright
path-exclude /usr/share/man/*
path-exclude /usr/share/info/*
EOF
    touch "$root.unfinished/.korvinel-chroot"
    mv "$root.unfinished" "$root"
  fi
  # deps.sh itself, so the chroot gets whatever it lists, also what is added later.
  inside bash scripts/deps.sh test
  exec 8>&-
}

# Configures and builds the Linux client with its tests in the chroot (not the Windows program).
build_linux() {
  inside bash -c '. scripts/build-dirs.sh
    cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORVINEL_BUILD_TESTS=ON \
      -DKORVINEL_WIN_BUILD_DIR="$PWD/$build_win" >/dev/null
    cmake --build "$build" -j "$(nproc)"'
}

# Set-up, build and tests timed apart; called from test.sh, they join its list of stages.
ci() {
  . "$tree/scripts/stage-times.sh"
  trap 'stages_finish $?' EXIT
  stage_begin "Debian 13: set-up"
  setup
  stage_begin "Debian 13: build"
  build_linux
  stage_begin "Debian 13: tests"
  local status=0
  ctest_inside -j 1 -R "$ci_cases" || status=$?
  stage_end "$status"
  return "$status"
}

ctest_inside() {
  inside bash -c '. scripts/build-dirs.sh && exec ctest --test-dir "$build" --output-on-failure "$@"' \
    ctest "$@"
}

command=${1:-all}
[ $# -gt 0 ] && shift
case $command in
  setup) setup ;;
  all) setup && inside bash scripts/test.sh ;;
  ci) ci ;;
  ctest) setup && build_linux && ctest_inside "$@" ;;
  shell) setup && inside bash ;;
  run) [ $# -gt 0 ] || { echo "debian13.sh: run needs a command" >&2; exit 1; }
    setup && inside "$@" ;;
  *) echo "debian13.sh: unknown command $command (all, ci, ctest, shell, run, setup)" >&2; exit 1 ;;
esac
