#!/usr/bin/env bash
# Minimal Debian chroots for building, testing and installing on a release other than the
# machine's own. Root only.
#   chroot.sh tarball CODENAME     makes build-chroots/CODENAME-minbase.tar once; prints its path
#   chroot.sh unpack CODENAME DIR  unpacks a fresh copy of that tarball into DIR
#   chroot.sh run ROOT [--bind DIR]... -- COMMAND...
#                                  runs COMMAND in ROOT with what the web engine's sandbox needs
# The packages come from the mirror this machine's apt already uses, read from its sources.
set -euo pipefail
tree=$(cd "$(dirname "$0")/.." && pwd)
store=$tree/build-chroots

die() {
  echo "chroot.sh: $*" >&2
  exit 1
}

[ "$(id -u)" = 0 ] || die "needs root (it makes chroots and mounts file systems)"

# Prints the main archive's and the security archive's URI, as the sources of this machine's
# apt give them for its own release (deb822 .sources files and sources.list lines alike).
mirrors() {
  python3 - <<'EOF'
import glob, re, sys
codename = dict(l.rstrip("\n").split("=", 1) for l in open("/etc/os-release")
                if "=" in l)["VERSION_CODENAME"].strip('"')
entries = []  # (uri, suites)
for path in sorted(glob.glob("/etc/apt/sources.list.d/*.sources")):
    for stanza in re.split(r"\n\s*\n", open(path).read()):
        fields, key = {}, None
        for line in stanza.splitlines():
            if line.startswith("#") or not line.strip():
                continue
            if line[0] in " \t" and key:
                fields[key] += " " + line.strip()
            elif ":" in line:
                key, value = line.split(":", 1)
                key = key.strip().lower()
                fields[key] = value.strip()
        if "deb" in fields.get("types", "").split() and fields.get("enabled", "yes") != "no":
            for uri in fields.get("uris", "").split():
                entries.append((uri, fields.get("suites", "").split()))
for path in ["/etc/apt/sources.list"] + sorted(glob.glob("/etc/apt/sources.list.d/*.list")):
    try:
        lines = open(path).read().splitlines()
    except OSError:
        continue
    for line in lines:
        words = re.sub(r"\[[^]]*\]", "", line.split("#", 1)[0]).split()
        if len(words) >= 3 and words[0] == "deb":
            entries.append((words[1], [words[2]]))
def find(suite):
    for uri, suites in entries:
        if suite in suites:
            return uri.rstrip("/")
    sys.exit(f"chroot.sh: no apt source of this machine serves {suite}; "
             "the chroots take their packages from the same mirror")
print(find(codename), find(codename + "-security"))
EOF
}

tarball() {
  local codename=$1 out=$store/$1-minbase.tar
  mkdir -p "$store"
  # One maker at a time; a second run waits and then finds the tarball made.
  exec 9>"$store/$codename.lock"
  flock 9
  if [ ! -s "$out" ]; then
    command -v mmdebstrap >/dev/null || {
      echo "chroot.sh: installing mmdebstrap" >&2
      DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 install -y -qq \
        --no-install-recommends mmdebstrap >&2
    }
    local main security
    read -r main security < <(mirrors)
    [ -n "$security" ] || die "could not read this machine's apt sources"
    echo "chroot.sh: making a minimal Debian $codename from $main" >&2
    # A name ending in .tar makes mmdebstrap write a tarball.
    mmdebstrap --quiet --variant=minbase --mode=root \
      --keyring=/usr/share/keyrings/debian-archive-keyring.gpg \
      "$codename" "$store/unfinished-$codename-minbase.tar" \
      "deb $main $codename main" "deb $main $codename-updates main" \
      "deb $security $codename-security main" >&2
    mv "$store/unfinished-$codename-minbase.tar" "$out"
  fi
  exec 9>&-
  echo "$out"
}

unpack() {
  local codename=$1 dir=$2 archive
  archive=$(tarball "$codename")
  mkdir -p "$dir"
  tar -xpf "$archive" --numeric-owner -C "$dir"
}

# Runs a command in ROOT inside a private mount namespace, so nothing stays mounted when it ends
# or is killed. The engine's sandbox wants the root to be a mount point, and /proc, /sys, /dev
# (with /dev/pts and /dev/shm) and a memory file system on /run; without them the client aborts
# ("Failed to fully launch dbus-proxy"). Each --bind DIR shows DIR at the same path inside.
run() {
  local root binds=()
  root=$(cd "$1" && pwd)
  shift
  while [ $# -gt 0 ] && [ "$1" != -- ]; do
    [ "$1" = --bind ] && [ $# -ge 2 ] || die "run: expected --bind DIR or --, got $1"
    binds+=("$(cd "$2" && pwd)")
    shift 2
  done
  [ $# -ge 2 ] || die "run: no command given after --"
  shift
  [ -x "$root/bin/sh" ] || die "run: $root is no chroot"
  # unshare and chroot both exec, so the command keeps this process's id.
  exec unshare -m --propagation private -- bash -c '
    set -e
    root=$1 nbinds=$2
    shift 2
    mount --bind "$root" "$root"
    mount -t proc proc "$root/proc"
    mount --rbind /sys "$root/sys"
    mount --rbind /dev "$root/dev"
    mount -t tmpfs -o mode=755,nosuid,nodev tmpfs "$root/run"
    mkdir -p "$root/run/lock" "$root/run/user"
    [ -e "$root/etc/resolv.conf" ] || : >"$root/etc/resolv.conf"
    mount --bind /etc/resolv.conf "$root/etc/resolv.conf"
    mkdir -p "$root/tmp/.X11-unix"
    [ -d /tmp/.X11-unix ] && mount --bind /tmp/.X11-unix "$root/tmp/.X11-unix"
    for ((i = 0; i < nbinds; i++)); do
      mkdir -p "$root$1"
      mount --bind "$1" "$root$1"
      shift
    done
    exec chroot "$root" "$@"
  ' chroot-run "$root" "${#binds[@]}" "${binds[@]}" "$@"
}

[ $# -ge 1 ] || die "usage: chroot.sh tarball CODENAME | unpack CODENAME DIR | run ROOT [--bind DIR]... -- COMMAND..."
command=$1
shift
case $command in
  tarball) [ $# = 1 ] || die "usage: chroot.sh tarball CODENAME"; tarball "$1" ;;
  unpack) [ $# = 2 ] || die "usage: chroot.sh unpack CODENAME DIR"; unpack "$1" "$2" ;;
  run) [ $# -ge 1 ] || die "usage: chroot.sh run ROOT [--bind DIR]... -- COMMAND..."; run "$@" ;;
  *) die "unknown command $command" ;;
esac
