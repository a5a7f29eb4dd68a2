#!/usr/bin/env bash
# Installs what building and testing need, skipping what is already there.
# Usage: deps.sh [run|test]   (test installs the test tools as well)
set -euo pipefail
cd "$(dirname "$0")/.."
mode=${1:-test}
# The release decides the names of a few packages: each Debian ships its own clang.
. /etc/os-release
case ${VERSION_ID:-} in
  12) clang=16 ;;
  13) clang=19 ;;
  *) echo "deps: Debian 12 or 13 expected, this is ${PRETTY_NAME:-unknown}" >&2; exit 1 ;;
esac

build_pkgs=(
  build-essential cmake pkg-config
  libbrotli-dev nlohmann-json3-dev libpng-dev zlib1g-dev
  libgtk-4-dev libwebkitgtk-6.0-dev libepoxy-dev
)
run_pkgs=(xvfb xauth x11-utils imagemagick fonts-dejavu-core dbus-daemon)
# The media packages the Debian package depends on and recommends, so the client built here
# plays what a server streams.
run_pkgs+=($(awk '$1 == "depends" || $1 == "recommends" { print $2 }' packaging/linux/media-packages))
test_pkgs=(
  libgtest-dev libgmock-dev libbenchmark-dev libx11-dev
  xvfb xauth xdotool x11-utils imagemagick openssl util-linux
  chromium nodejs
  g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 wine wine64
  python3 python3-pefile python3-gi icoutils nsis
  at-spi2-core python3-pyatspi
  desktop-file-utils appstream openbox xsettingsd lintian
  clang-$clang libclang-rt-$clang-dev mmdebstrap
  ffmpeg linux-perf tesseract-ocr
  sway grim wtype weston
)

# npm only fills node_modules: where the tree has them already (as a chroot of another release
# sharing the tree does), it is not needed, and Debian's brings some 400 packages.
npm_needed() {
  [ ! -f node_modules/.package-lock.json ] || [ package-lock.json -nt node_modules/.package-lock.json ]
}
pkgs=("${build_pkgs[@]}" "${run_pkgs[@]}")
if [ "$mode" = test ]; then
  pkgs+=("${test_pkgs[@]}")
  npm_needed && pkgs+=(npm)
fi

missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing+=("$p")
done
# A node from elsewhere (not Debian's package) serves as well.
if command -v node >/dev/null && command -v npm >/dev/null; then
  missing=("${missing[@]/nodejs}"); missing=("${missing[@]/npm}")
fi
missing=($(printf '%s\n' "${missing[@]}" | grep -v '^$' || true))
if [ ${#missing[@]} -gt 0 ]; then
  echo "deps: installing ${missing[*]}"
  # Several installs may run at once on one machine; each waits for the others' lock.
  apt=(apt-get -o DPkg::Lock::Timeout=600)
  "${apt[@]}" update -qq
  DEBIAN_FRONTEND=noninteractive "${apt[@]}" install -y -qq --no-install-recommends "${missing[@]}"
fi

# The npm packages hold the browser test tools and the brotli sources the Windows build compiles.
# Install scripts are skipped: nothing is downloaded or built by the packages themselves.
if [ "$mode" = test ]; then
  if npm_needed; then
    npm ci --ignore-scripts --no-audit --no-fund
  fi
fi
