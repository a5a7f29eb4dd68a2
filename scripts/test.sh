#!/usr/bin/env bash
# Builds everything and runs every test suite through ctest on this machine's Debian release.
# On Debian 12 it then builds and tests on Debian 13 too, in a chroot (debian13.sh ci: the build
# and the cases CI runs there); KORVINEL_DEBIAN13=0 leaves that out. Either failing fails it all.
# At the end it prints how long each stage took (scripts/stage-times.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/build-dirs.sh
. scripts/stage-times.sh
trap 'stages_finish $?' EXIT

stage_begin "set-up (deps.sh test)"
bash scripts/deps.sh test
stage_end

# Making the Debian 13 chroot is mostly waiting for downloads: it runs while this release's
# build keeps the processors busy, and is over before any test starts.
debian13=0
if [ "$release" = 12 ] && [ "${KORVINEL_DEBIAN13:-1}" != 0 ]; then
  debian13=1
  mkdir -p build-chroots
  # With it, the minimal Debian 12 that the package test installs into.
  {
    stage_begin "Debian 13 chroot, beside the builds"
    if bash scripts/debian13.sh setup && bash scripts/chroot.sh tarball bookworm; then
      stage_end
    else
      made=$?
      stage_end "$made"
      exit "$made"
    fi
  } >build-chroots/setup.log 2>&1 &
  setup=$!
  # Should the build fail, the chroot is still finished rather than left half made (and its
  # stage listed).
  trap 'status=$?; wait "$setup" 2>/dev/null || true; stages_finish "$status"' EXIT
fi

jobs=$(nproc)
stage_begin "build: Linux (Debian $release)"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORVINEL_BUILD_TESTS=ON \
  -DKORVINEL_WIN_BUILD_DIR="$PWD/$build_win"
cmake --build "$build" -j "$jobs"
# The Windows program, exercised under Wine by the win32 suites.
stage_begin "build: Windows (Debian $release)"
cmake -S . -B "$build_win" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
  -DCMAKE_BUILD_TYPE=Release
cmake --build "$build_win" -j "$jobs"
stage_end

if [ "$debian13" = 1 ]; then
  stage_begin "waiting for the Debian 13 chroot"
  if ! wait "$setup"; then
    cat build-chroots/setup.log >&2
    echo "test.sh: making the Debian 13 chroot failed (log above)" >&2
    exit 1
  fi
  stage_end
  echo "test.sh: the Debian 13 chroot is ready (build-chroots/setup.log)"
fi

failed=0
stage_begin "tests: Debian $release"
ctest --test-dir "$build" --output-on-failure -j 1 || failed=1
stage_end "$failed"
if [ "$debian13" = 1 ]; then
  echo "test.sh: Debian 13"
  bash scripts/debian13.sh ci || failed=1
fi
exit "$failed"
