"""The stand-in runtime installed into a Wine prefix the way the runtime's installer records an
installation, so that the client finds it through its own search.

  installation = Installation("stable", "machine", "145.0.3800.47")
  install(prefix, standin_dll, [installation], policies=[...], run=...)

Everything this module wrote before is removed first: the runtime folders, the installation
records and the web view policies, so each call leaves exactly what it was given.
"""
import getpass
import os
import shutil
import tempfile
from dataclasses import dataclass

# The installer's product identifiers of the runtime's channels (distribution guide).
CHANNEL_GUIDS = {
    "stable": "{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}",
    "beta": "{2CD8A007-E189-409D-A2C8-9AF4EF3C72AA}",
    "dev": "{0D50BFEC-CD6A-4F9A-964C-C7416E3ACB10}",
    "canary": "{65C35B14-6C1D-4122-AC46-7148CC9D6497}",
}

# Machine-wide records live in the registry's 32-bit view, per-user ones in HKCU.
RECORD_ROOTS = {
    "machine": r"HKEY_LOCAL_MACHINE\Software\Wow6432Node\Microsoft\EdgeUpdate",
    "user": r"HKEY_CURRENT_USER\Software\Microsoft\EdgeUpdate",
}
POLICY_ROOTS = {
    "machine": r"HKEY_LOCAL_MACHINE\Software\Policies\Microsoft\Edge\WebView2",
    "user": r"HKEY_CURRENT_USER\Software\Policies\Microsoft\Edge\WebView2",
}


def user_name():
    return getpass.getuser()


def install_roots():
    return {
        "machine": r"C:\Program Files (x86)\Microsoft\EdgeWebView\Application",
        "user": "C:\\users\\%s\\AppData\\Local\\Microsoft\\EdgeWebView\\Application" % user_name(),
    }


DLL_IN_FOLDER = r"EBWebView\x64\EmbeddedBrowserWebView.dll"


@dataclass
class Installation:
    channel: str            # stable, beta, dev, canary
    scope: str              # machine, user
    version: str            # the version folder's name
    with_dll: bool = True   # False: a version folder without the runtime DLL
    record: str = "folder"  # folder: EBWebView names it; empty: an empty value; missing: none

    def folder(self):
        return install_roots()[self.scope] + "\\" + self.version

    def dll(self):
        return self.folder() + "\\" + DLL_IN_FOLDER


@dataclass
class Policy:
    scope: str        # machine, user
    setting: str      # BrowserExecutableFolder, ReleaseChannels, ...
    app_id: str       # korvinel.exe or *
    value: object     # str for REG_SZ, int for REG_DWORD


def unix_path(prefix, windows_path):
    drive, _, rest = windows_path.partition(":\\")
    if drive.upper() == "Z":  # Wine's drive for the whole Unix file system
        return "/" + "/".join(rest.split("\\"))
    return os.path.join(prefix, "drive_" + drive.lower(), *rest.split("\\"))


def place_dll(prefix, standin_dll, runtime_folder):
    """Puts a copy of the stand-in where a runtime folder keeps its DLL."""
    target = unix_path(prefix, runtime_folder + "\\" + DLL_IN_FOLDER)
    os.makedirs(os.path.dirname(target), exist_ok=True)
    shutil.copy(standin_dll, target)


def _reg_string(text):
    return '"%s"' % text.replace("\\", "\\\\").replace('"', '\\"')


def _registry_script(installations, policies):
    lines = ["Windows Registry Editor Version 5.00", ""]
    for root in list(RECORD_ROOTS.values()) + list(POLICY_ROOTS.values()):
        lines += ["[-%s]" % root, ""]
    for item in installations:
        guid = CHANNEL_GUIDS[item.channel]
        root = RECORD_ROOTS[item.scope]
        # Clients holds the version the installer reports; a stale record says 0.0.0.0.
        live = item.record == "folder"
        lines += ["[%s\\Clients\\%s]" % (root, guid),
                  '"pv"=%s' % _reg_string(item.version if live else "0.0.0.0"), ""]
        lines.append("[%s\\ClientState\\%s]" % (root, guid))
        if item.record == "folder":
            lines.append('"EBWebView"=%s' % _reg_string(item.folder()))
        elif item.record == "empty":
            lines.append('"EBWebView"=""')
        lines.append("")
    for policy in policies:
        lines.append("[%s\\%s]" % (POLICY_ROOTS[policy.scope], policy.setting))
        name = _reg_string(policy.app_id)
        if isinstance(policy.value, int):
            lines.append("%s=dword:%08x" % (name, policy.value))
        else:
            lines.append("%s=%s" % (name, _reg_string(policy.value)))
        lines.append("")
    return "\r\n".join(lines) + "\r\n"


def install(prefix, standin_dll, installations, policies=(), run=None):
    """Installs `installations` and sets `policies`, after removing what an earlier call left.

    `run(args)` runs a Windows program in the prefix and returns its CompletedProcess."""
    for root in install_roots().values():
        shutil.rmtree(unix_path(prefix, root), ignore_errors=True)
    for item in installations:
        if item.with_dll:
            place_dll(prefix, standin_dll, item.folder())
        else:
            os.makedirs(unix_path(prefix, item.folder()), exist_ok=True)
    script = _registry_script(installations, policies)
    drive_c = os.path.join(prefix, "drive_c")
    with tempfile.TemporaryDirectory(dir=drive_c) as folder:
        path = os.path.join(folder, "runtime.reg")
        with open(path, "w", encoding="utf-16") as out:
            out.write(script)
        result = run(["regedit", "/S", "C:\\" + os.path.relpath(path, drive_c).replace("/", "\\")])
        if result.returncode != 0:
            raise RuntimeError("cannot write the runtime's records: " + result.stderr[-2000:])
