"""The Debian package as a user gets it. `contents`: its fields (with every media package listed
in packaging/linux/media-packages, each a package Debian has), files and lintian's verdict.
`install`: installed on this machine (dpkg -i, then apt-get -f install), /usr/bin/korvinel
started and its window checked, then removed again with whatever it brought, so the machine is
left as it was. Other work may share the machine: one lock keeps two runs of this test apart,
and apt waits for the package database rather than failing. `fresh`: installed with apt-get
into a fresh minimal chroot of this machine's Debian release (scripts/chroot.sh), as a new user
of that release would, and started there.
Usage: package.py CASE PACKAGE.deb HARNESS_BINARY"""

import fcntl
import os
import shutil
import subprocess
from pathlib import Path

from e2e import Session
from e2e_support import Failure, Profile, check, main, page_layout, run, wait_until

# What a fresh machine needs beyond the program's libraries to play a server's media.
PLAYBACK_PACKAGES = ("gstreamer1.0-libav", "gstreamer1.0-plugins-bad")
TREE = Path(__file__).resolve().parents[2]
MEDIA_PACKAGES = TREE / "packaging" / "linux" / "media-packages"
CHROOT = TREE / "scripts" / "chroot.sh"
FILES = ("/usr/bin/korvinel",
         "/usr/share/applications/com.korvinel.client.desktop",
         "/usr/share/metainfo/com.korvinel.client.metainfo.xml",
         "/usr/share/icons/hicolor/32x32/apps/com.korvinel.client.png",
         "/usr/share/icons/hicolor/128x128/apps/com.korvinel.client.png",
         "/usr/share/icons/hicolor/128x128@2/apps/com.korvinel.client.png",
         "/usr/share/man/man1/korvinel.1.gz",
         "/usr/share/doc/korvinel/copyright",
         "/usr/share/doc/korvinel/changelog.gz")
APT = ["apt-get", "-o", "DPkg::Lock::Timeout=600", "-y", "-q", "--no-install-recommends"]
ENV = {**os.environ, "DEBIAN_FRONTEND": "noninteractive"}


def field(deb, name):
    return run(["dpkg-deb", "-f", str(deb), name]).strip()


def names(relations):
    """Package names of a Depends-style field, alternatives included."""
    return {alt.strip().split(" ")[0] for rel in relations.split(",") for alt in rel.split("|")
            if alt.strip()}


def os_release():
    return dict(line.split("=", 1) for line in
                Path("/etc/os-release").read_text().replace('"', "").splitlines() if "=" in line)


def media_listed():
    """(kind, package) of every media package listed: depends, recommends or suggests."""
    return [line.split()[:2] for line in MEDIA_PACKAGES.read_text().splitlines()
            if line.strip() and not line.startswith("#")]


def case_contents(ctx):
    deb = ctx["binary"]
    version = field(deb, "Version")
    check(deb.name == f"korvinel_{version}_{field(deb, 'Architecture')}.deb",
          f"{deb.name} does not match its version {version}")
    # Built against this release's libraries, the package says which release it is for.
    release = os_release()["VERSION_ID"]
    check(version.endswith(f"~deb{release}"), f"version {version} does not name Debian {release}")
    depends = names(field(deb, "Depends"))
    for package in PLAYBACK_PACKAGES + ("libc6", "libgtk-4-1", "libwebkitgtk-6.0-4"):
        check(package in depends, f"Depends lacks {package}: {sorted(depends)}")
    # Every media package listed goes into its field, under a name this release of Debian has.
    listed = media_listed()
    fields = {kind: names(field(deb, kind.capitalize())) for kind, _ in listed}
    for kind, package in listed:
        check(package in fields[kind], f"{kind.capitalize()} lacks {package}: {fields[kind]}")
    unknown = [p for p in set().union(depends, *fields.values())
               if subprocess.run(["apt-cache", "show", "--no-all-versions", p],
                                 capture_output=True).returncode != 0]
    check(not unknown, f"the archive knows no package {sorted(unknown)}")
    contents = run(["dpkg-deb", "-c", str(deb)]).splitlines()
    listed = {line.split()[-1].lstrip(".") for line in contents}
    missing = [f for f in FILES if f not in listed]
    check(not missing, f"not in the package: {missing}")
    program = ctx["work"] / "korvinel"
    run(["sh", "-c", 'dpkg-deb --fsys-tarfile "$0" | tar -xO ./usr/bin/korvinel > "$1"',
         str(deb), str(program)])
    sections = run(["readelf", "-S", "-W", str(program)])
    check(".symtab" not in sections and ".debug" not in sections, "the program is not stripped")
    result = subprocess.run(["lintian", "--fail-on", "error", "--tag-display-limit", "0", str(deb)],
                            capture_output=True, text=True)
    print(result.stdout.strip() or "lintian: no tags")
    check(result.returncode == 0, f"lintian reports errors:\n{result.stdout}{result.stderr}")


def installed(package):
    status = subprocess.run(["dpkg-query", "-W", "-f=${Status}", package], capture_output=True,
                            text=True).stdout
    return status.endswith(" installed")


def dpkg(*args):
    """dpkg, waiting while someone else's apt or dpkg holds the package database."""
    def attempt():
        result = subprocess.run(["dpkg", *args], env=ENV, capture_output=True, text=True)
        if result.returncode != 0 and "lock" not in result.stderr:
            raise Failure(f"dpkg {' '.join(args)} failed:\n{result.stderr}")
        return result.returncode == 0
    wait_until(attempt, 600, f"the package database for dpkg {' '.join(args)}")


def case_install(ctx):
    deb = ctx["binary"]
    check(os.geteuid() == 0, "installing the package needs root")
    with open("/run/lock/korvinel-package-test.lock", "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        check(not installed("korvinel"), "korvinel is installed already; this test would remove it")
        foreign = [f for f in FILES if os.path.lexists(f)]
        check(not foreign, f"files of the package exist already and would be lost: {foreign}")
        # The dependencies first, so the package database is never left with a package whose
        # dependencies are missing, which would stop everyone else's apt-get on this machine.
        before = set(run(["dpkg-query", "-W", "-f=${Package}\\n"]).split())
        run(APT + ["satisfy", field(deb, "Depends")], env=ENV)
        brought = sorted(set(run(["dpkg-query", "-W", "-f=${Package}\\n"]).split()) - before)
        try:
            install(ctx, deb)
        finally:
            remove(brought)


def install(ctx, deb):
    try:
        dpkg("-i", str(deb))
        fix = run(APT + ["-f", "install"], env=ENV)
        check("0 newly installed, 0 to remove" in fix,
              f"apt-get -f install had to change things:\n{fix}")
        check(installed("korvinel"), "korvinel is not installed")
        # The installed program, started as the desktop entry starts it, shows its window and
        # the connection page.
        shows_connection_page(ctx, "/usr/bin/korvinel", ctx["work"], "installed")
    finally:
        dpkg("--purge", "korvinel")
    check(not installed("korvinel"), "korvinel is still installed")
    left = [f for f in FILES if os.path.lexists(f)]
    check(not left, f"files left after removal: {left}")


def shows_connection_page(ctx, program, work, name):
    """The program started shows its window at its size and paints the connection page."""
    profile = Profile(work)
    layout = page_layout(ctx["harness"], ctx["display"], profile)
    s = Session({**ctx, "binary": program}, profile)
    check((s.geometry["width"], s.geometry["height"]) == (1280, 820),
          f"window is {s.geometry['width']}x{s.geometry['height']}")
    s.wait_page(layout)
    print("screenshot:", ctx["display"].screenshot(name))
    s.close()


def remove(brought):
    """Takes away what installing the dependencies added, but only if nothing else came to
    need it in the meantime."""
    if not brought:
        return
    plan = run(APT + ["-s", "purge"] + brought, env=ENV)
    removing = {line.split()[1] for line in plan.splitlines() if line.startswith("Purg ")}
    check(removing <= set(brought), f"removing {brought} would take others along: {removing}")
    run(APT + ["purge"] + brought, env=ENV)


def case_fresh(ctx):
    """Into a minimal Debian of this release, unpacked afresh from the tarball chroot.sh makes
    once: apt-get install ./package brings every dependency and recommended media package, and
    the program started there shows its window and paints the connection page on this display."""
    deb, work = ctx["binary"], ctx["work"]
    check(os.geteuid() == 0, "a chroot needs root")
    codename = os_release()["VERSION_CODENAME"]
    root = work / "root"

    def chroot(*command, what):
        result = subprocess.run(["bash", str(CHROOT), *command], env=ENV, capture_output=True,
                                text=True)
        check(result.returncode == 0, f"{what} failed:\n{result.stdout}{result.stderr}")
        return result.stdout

    chroot("unpack", codename, str(root), what=f"unpacking a minimal Debian {codename}")
    # The downloaded packages are kept for the next run, beside the release's minimal tree, and
    # dpkg need not sync what it writes into a tree that is thrown away.
    archives = TREE / "build-chroots" / f"{codename}-apt-archives"
    (archives / "partial").mkdir(parents=True, exist_ok=True)
    (root / "etc" / "dpkg" / "dpkg.cfg.d" / "unsafe-io").write_text("force-unsafe-io\n")
    try:
        shutil.copy(deb, root / "tmp" / deb.name)

        def inside(*command):
            return chroot("run", str(root), "--bind", str(archives), "--", *command,
                          what=" ".join(command))

        inside("apt-get", "-q", "update")
        inside("apt-get", "-q", "-y", "-o", "Dpkg::Use-Pty=0", "-o",
               f"Dir::Cache::Archives={archives}/", "install", f"/tmp/{deb.name}")
        wanted = ["korvinel"] + [p for kind, p in media_listed() if kind != "suggests"]
        status = inside("dpkg-query", "-W", "-f=${Package} ${Status}\\n", *wanted)
        missing = [line.split()[0] for line in status.splitlines()
                   if not line.endswith(" installed")]
        check(not missing, f"not installed with the package: {missing}")
        print(f"installed into a fresh Debian {codename}: "
              f"{len(inside('dpkg-query', '-W').splitlines())} packages")
        # Started as the desktop entry starts it, inside the chroot, with its profile in the
        # work folder (seen at the same path there) and its window on this display.
        program = work / "korvinel-in-chroot"
        program.write_text(f'#!/bin/sh\nexec bash "{CHROOT}" run "{root}" --bind "{work}"'
                           ' -- /usr/bin/korvinel "$@"\n')
        program.chmod(0o755)
        shows_connection_page(ctx, program, work, "fresh")
    finally:
        # The chroot's mounts lived in the run's own mount namespace; were one left, removing
        # the tree would reach through it.
        mounts = [line.split()[4] for line in Path("/proc/self/mountinfo").read_text().splitlines()
                  if line.split()[4].startswith(str(root))]
        check(not mounts, f"still mounted inside the chroot: {mounts}")
        shutil.rmtree(root)


if __name__ == "__main__":
    main({name[5:]: f for name, f in globals().items() if name.startswith("case_")})
