#!/usr/bin/env bash
# Builds the Debian package from the build's install tree:
#   build-deb.sh BUILD_DIR VERSION OUTPUT.deb
# The version is the project's (project() in CMakeLists.txt), handed in by the build. Depends
# are the program's shared libraries (dpkg-shlibdeps) plus the media packages listed in
# media-packages (which also gives Recommends and Suggests); the program is
# stripped, the man page and the changelog compressed, as Debian policy asks.
set -euo pipefail
build=$1 version=$2 out=$3
here=$(cd "$(dirname "$0")" && pwd)
maintainer="Korvinel developers <packages@korvinel.invalid>"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
umask 022
root=$work/root
DESTDIR=$root cmake --install "$build" --prefix /usr >/dev/null

strip --strip-unneeded --remove-section=.comment --remove-section=.note "$root/usr/bin/korvinel"
gzip -9n "$root/usr/share/man/man1/korvinel.1"
doc=$root/usr/share/doc/korvinel
install -d "$doc"
install -m 644 "$here/copyright" "$doc/copyright"
# A native package carries its own changelog; its date is the source's (reproducible builds),
# else now.
date=$(date -R -u -d "@${SOURCE_DATE_EPOCH:-$(git -C "$here" log -1 --format=%ct 2>/dev/null || date +%s)}")
printf 'korvinel (%s) stable; urgency=medium\n\n  * Korvinel %s for Debian.\n\n -- %s  %s\n' \
  "$version" "$version" "$maintainer" "$date" | gzip -9n >"$doc/changelog.gz"

# AppStream 1.0 (Debian 13) fails a component that names no homepage, and Korvinel has no web
# site: the metainfo names none rather than a made-up one. Lintian's AppStream check fails on
# that alone (gtk.install validates the metainfo and lets nothing else through). Debian 12's
# lintian has no such check and calls an override of an unknown tag an error, so the override
# goes in only where this machine's lintian knows the tag.
tag=appstream-metadata-validation-failed
if command -v lintian-explain-tags >/dev/null && lintian-explain-tags "$tag" 2>/dev/null | grep -q .; then
  overrides=$root/usr/share/lintian/overrides
  install -d "$overrides"
  printf '%s\n' '# The project has no homepage to name; AppStream 1.0 asks for one (url-homepage-missing).' \
    "korvinel: $tag" >"$overrides/korvinel"
  chmod 644 "$overrides/korvinel"
fi

# dpkg-shlibdeps wants a source package around the binary it looks at.
mkdir -p "$work/debian"
printf 'Source: korvinel\n\nPackage: korvinel\nArchitecture: any\n' >"$work/debian/control"
libraries=$(cd "$work" && dpkg-shlibdeps -O root/usr/bin/korvinel 2>"$work/shlibdeps.log") || {
  cat "$work/shlibdeps.log" >&2
  exit 1
}
libraries=${libraries#shlibs:Depends=}
media() { awk -v kind="$1" '$1 == kind { printf "%s%s", sep, $2; sep = ", " }' "$here/media-packages"; }

install -d "$root/DEBIAN"
cat >"$root/DEBIAN/control" <<EOF
Package: korvinel
Version: $version
Architecture: $(dpkg --print-architecture)
Maintainer: $maintainer
Installed-Size: $(du -sk --apparent-size "$root/usr" | cut -f1)
Depends: $libraries, $(media depends)
Recommends: $(media recommends)
Suggests: $(media suggests)
Section: video
Priority: optional
Description: desktop client for the Korvinel media server
 Korvinel opens your self-hosted Korvinel media server in a window of its own.
 Enter the server's HTTPS address once; the client remembers it on this device
 and shows the server's own web interface, including its video and music
 playback, in the system's web view.
EOF
sed -i '/^Recommends: $/d; /^Suggests: $/d' "$root/DEBIAN/control"
(cd "$root" && find usr -type f -print0 | sort -z | xargs -0 md5sum) >"$root/DEBIAN/md5sums"
chmod 644 "$root/DEBIAN/control" "$root/DEBIAN/md5sums"
dpkg-deb --root-owner-group -Zxz --build "$root" "$out" >/dev/null
echo "built $out"
