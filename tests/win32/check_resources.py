#!/usr/bin/env python3
"""Reads the built korvinel.exe back with pefile: the kind of executable, its imports, and
every resource (version block, icon group 32512 with its images, application manifest).

  check_resources.py korvinel.exe icons/icon.ico
"""
import struct
import sys
import xml.etree.ElementTree as ET

import pefile

from checks import check, finish

RT_ICON, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST = 3, 14, 16, 24
LANGUAGE = 1033
ICON_SIDES = [16, 24, 32, 48, 64, 256]
# DLLs every supported Windows has. The toolchain's (libstdc++, libgcc, libwinpthread) and the
# WebView2 loader, which is looked up at run time, must not be among the imports.
SYSTEM_DLLS = {"kernel32.dll", "user32.dll", "gdi32.dll", "advapi32.dll", "shell32.dll",
               "shlwapi.dll", "ole32.dll", "oleaut32.dll", "comctl32.dll", "dwmapi.dll",
               "uxtheme.dll", "bcrypt.dll", "crypt32.dll", "version.dll", "msvcrt.dll",
               "ntdll.dll"}


def resources(pe):
    """{(type, id): (language, bytes)} for every resource."""
    found = {}
    for rtype in pe.DIRECTORY_ENTRY_RESOURCE.entries:
        for rid in rtype.directory.entries:
            for lang in rid.directory.entries:
                data = pe.get_data(lang.data.struct.OffsetToData, lang.data.struct.Size)
                found.setdefault((rtype.id, rid.id), []).append((lang.id, data))
    return found


def png_size(data):
    if data[:8] != b"\x89PNG\r\n\x1a\n" or data[12:16] != b"IHDR":
        return None
    width, height, depth, colour = struct.unpack(">IIBB", data[16:26])
    return width, height, depth, colour


def ico_images(path):
    with open(path, "rb") as f:
        data = f.read()
    _, kind, count = struct.unpack("<HHH", data[:6])
    images = []
    for i in range(count):
        w, h, _, _, _, _, size, offset = struct.unpack("<BBBBHHII", data[6 + 16 * i:22 + 16 * i])
        images.append(data[offset:offset + size])
    return images


def version_strings(pe):
    """The version block's string table languages, the first table's strings, and the
    translations."""
    tables, translations = [], []
    for info in pe.FileInfo[0]:
        if info.Key == b"StringFileInfo":
            tables = info.StringTable
        elif info.Key == b"VarFileInfo":
            translations = [var.entry for var in info.Var]
    strings = {k.decode(): v.decode() for k, v in tables[0].entries.items()} if tables else {}
    translations = [{k.decode(): v if isinstance(v, str) else v.decode() for k, v in t.items()}
                    for t in translations]
    return [t.LangID for t in tables], strings, translations


def check_version(pe):
    fixed = pe.VS_FIXEDFILEINFO[0]
    check((fixed.FileVersionMS, fixed.FileVersionLS) == (0x00000001, 0x00020000),
          "file version 0.1.2.0")
    check((fixed.ProductVersionMS, fixed.ProductVersionLS) == (0x00000001, 0x00020000),
          "product version 0.1.2.0")
    check(fixed.FileFlagsMask == 0x3F and fixed.FileFlags == 0, "flags mask 0x3F, flags 0")
    check(fixed.FileOS == 0x40004, "VOS_NT_WINDOWS32")
    check(fixed.FileType == 1 and fixed.FileSubtype == 0, "application, subtype 0")
    languages, strings, translations = version_strings(pe)
    check(languages == [b"000004b0"], "one string table, 000004b0")
    check(strings == {"CompanyName": "korvinel", "FileDescription": "Korvinel",
                      "FileVersion": "0.1.2", "ProductName": "Korvinel",
                      "ProductVersion": "0.1.2"}, "the five strings, got %r" % strings)
    check(translations == [{"Translation": "0x0000 0x04b0"}],
          "translation 0x0000/1200, got %r" % translations)


def check_icons(found, ico_path):
    group = found.get((RT_GROUP_ICON, 32512), [])
    check(len(group) == 1, "one icon group 32512")
    if not group:
        return
    data = group[0][1]
    _, kind, count = struct.unpack("<HHH", data[:6])
    check(kind == 1 and count == 6, "the group holds six icons")
    entries = [struct.unpack("<BBBBHHIH", data[6 + 14 * i:20 + 14 * i]) for i in range(count)]
    ids = [e[7] for e in entries]
    sides = [e[0] or 256 for e in entries]
    check(ids == [1, 2, 3, 4, 5, 6], "icon ids 1 to 6, got %r" % ids)
    check(sides == ICON_SIDES, "sizes 16 to 256 in order, got %r" % sides)
    check(all(e[5] == 32 for e in entries), "32 bits a pixel")
    source = ico_images(ico_path)
    for (width, *_, size, icon_id), side, original in zip(entries, ICON_SIDES, source):
        image = found.get((RT_ICON, icon_id), [(None, b"")])[0][1]
        check(png_size(image) == (side, side, 8, 6),
              "icon %d is an 8-bit RGBA PNG of %d pixels" % (icon_id, side))
        check(image == original and len(image) == size,
              "icon %d is the icon file's image unchanged" % icon_id)


def check_manifest(found):
    manifest = found.get((RT_MANIFEST, 1), [])
    check(len(manifest) == 1, "one application manifest, id 1")
    if not manifest:
        return
    root = ET.fromstring(manifest[0][1])
    ns = {"a": "urn:schemas-microsoft-com:asm.v1"}
    identities = root.findall("a:dependency/a:dependentAssembly/a:assemblyIdentity", ns)
    check([i.attrib for i in identities] == [{
        "type": "win32", "name": "Microsoft.Windows.Common-Controls", "version": "6.0.0.0",
        "processorArchitecture": "*", "publicKeyToken": "6595b64144ccf1df", "language": "*"}],
        "common controls version 6 is the only dependency")
    tags = {element.tag.split("}")[-1] for element in root.iter()}
    check(tags == {"assembly", "dependency", "dependentAssembly", "assemblyIdentity"},
          "no execution level, no DPI awareness, nothing else: %r" % sorted(tags))


def main():
    exe, ico = sys.argv[1], sys.argv[2]
    pe = pefile.PE(exe)
    check(pe.FILE_HEADER.Machine == 0x8664 and pe.OPTIONAL_HEADER.Magic == 0x20B, "64-bit")
    check(pe.OPTIONAL_HEADER.Subsystem == 2, "windowed (GUI) subsystem")
    check(pe.OPTIONAL_HEADER.SizeOfStackReserve == 1024 * 1024, "main thread reserves 1 MiB")
    imports = sorted(entry.dll.decode().lower() for entry in pe.DIRECTORY_ENTRY_IMPORT)
    check(set(imports) <= SYSTEM_DLLS, "imports only system DLLs, got %r" % imports)

    found = resources(pe)
    check(sorted(found) == sorted([(RT_ICON, i) for i in range(1, 7)] + [
        (RT_GROUP_ICON, 32512), (RT_VERSION, 1), (RT_MANIFEST, 1)]),
        "exactly the version block, the icon group and its icons, the manifest: %r"
        % sorted(found))
    languages = {lang for entries in found.values() for lang, _ in entries}
    check(languages == {LANGUAGE}, "everything in language 1033, got %r" % languages)
    check_version(pe)
    check_icons(found, ico)
    check_manifest(found)
    finish()


if __name__ == "__main__":
    main()
