#!/usr/bin/env python3
"""Checks the resources of Windows programs: the version resource (what a
file's properties show) and the application manifest.

    check_resources.py --version V --product NAME --objdump OBJDUMP EXE...

objdump -p must list a version (type 16) and a manifest (type 24) resource
in each program, and no imported DLL beyond the system's; the resource
tree is then read from the file itself, and the version block's fixed part
and strings and the manifest's settings are compared with what the build
set.
"""

import argparse
import pathlib
import re
import struct
import subprocess
import sys

# The DLLs a program may import: the system's own, so that the .exe runs
# alone from a USB stick (zlib, libstdc++ and the threads library are
# linked in).
SYSTEM_DLLS = {"kernel32.dll", "msvcrt.dll", "advapi32.dll", "user32.dll",
               "shell32.dll", "ole32.dll", "ws2_32.dll", "bcrypt.dll",
               "ntdll.dll"}

RT_VERSION = 16
RT_MANIFEST = 24


def sections(data):
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    if data[pe:pe + 4] != b"PE\0\0":
        raise ValueError("not a PE file")
    count, optional_size = struct.unpack_from("<2xH12xH", data, pe + 4)
    optional = pe + 24
    magic = struct.unpack_from("<H", data, optional)[0]
    directories = optional + (112 if magic == 0x20B else 96)
    resource_rva = struct.unpack_from("<I", data, directories + 2 * 8)[0]
    table = optional + optional_size
    result = []
    for i in range(count):
        vsize, rva, raw_size, raw = struct.unpack_from("<4I", data,
                                                      table + 40 * i + 8)
        result.append((rva, max(vsize, raw_size), raw))
    return resource_rva, result


def resources(data):
    """{(type, id): bytes} for every resource, first language only."""
    resource_rva, table = sections(data)
    if resource_rva == 0:
        return {}

    def offset(rva):
        for start, size, raw in table:
            if start <= rva < start + size:
                return raw + rva - start
        raise ValueError(f"RVA {rva:#x} is in no section")

    base = offset(resource_rva)

    def entries(at):
        named, ids = struct.unpack_from("<12xHH", data, base + at)
        for i in range(named + ids):
            name, target = struct.unpack_from("<II", data, base + at + 16 + 8 * i)
            yield name, target

    found = {}
    for rtype, type_dir in entries(0):
        for rid, id_dir in entries(type_dir & 0x7FFFFFFF):
            _, leaf = next(entries(id_dir & 0x7FFFFFFF))
            rva, size = struct.unpack_from("<II", data, base + leaf)
            found[(rtype, rid)] = data[offset(rva):offset(rva) + size]
    return found


def version_block(data, at=0):
    """(key, value, children) of a VS_VERSIONINFO-style block."""
    length, value_length, kind = struct.unpack_from("<3H", data, at)
    end = at + length
    key_end = at + 6
    while data[key_end:key_end + 2] != b"\0\0":
        key_end += 2
    key = data[at + 6:key_end].decode("utf-16-le")
    pos = (key_end + 2 + 3) & ~3
    if kind == 1:  # text, value_length in UTF-16 units
        value = data[pos:pos + 2 * value_length].decode("utf-16-le").rstrip("\0")
        pos += 2 * value_length
    else:
        value = data[pos:pos + value_length]
        pos += value_length
    pos = (pos + 3) & ~3
    children = []
    while pos < end:
        child = version_block(data, pos)
        children.append(child[:3])
        pos = (pos + child[3] + 3) & ~3
    return key, value, children, length


def strings_of(block):
    out = {}
    for key, value, children in block[2]:
        if key == "StringFileInfo":
            for _, _, table in children:
                for name, text, _ in table:
                    out[name] = text
    return out


def check(exe, args):
    problems = []
    listing = subprocess.run([args.objdump, "-p", str(exe)], check=True,
                             capture_output=True, text=True).stdout
    # The resource types are the entries of the outermost table, the least
    # indented of the "Entry: ID:" lines.
    entries = re.findall(r"^[0-9a-f]+( +)Entry: ID: 0x([0-9a-f]+)", listing,
                         re.M)
    outermost = min((len(indent) for indent, _ in entries), default=0)
    types = {int(i, 16) for indent, i in entries if len(indent) == outermost}
    for dll in re.findall(r"^\s*DLL Name: (\S+)", listing, re.M):
        if dll.lower() not in SYSTEM_DLLS and not dll.lower().startswith("api-ms-win-"):
            problems.append(f"imports {dll}, which is not a system DLL")
    for rtype, what in ((RT_VERSION, "version"), (RT_MANIFEST, "manifest")):
        if rtype not in types:
            problems.append(f"objdump -p lists no {what} resource")

    found = resources(exe.read_bytes())
    name = exe.stem
    if (RT_VERSION, 1) not in found:
        problems.append("no version resource 1")
    else:
        block = version_block(found[(RT_VERSION, 1)])
        if block[0] != "VS_VERSION_INFO":
            problems.append(f"version block named {block[0]!r}")
        fixed = block[1]
        signature, _, file_ms, file_ls, product_ms, product_ls = \
            struct.unpack_from("<6I", fixed)
        numbers = [int(n) for n in args.version.split(".")] + [0]
        wanted_ms = numbers[0] << 16 | numbers[1]
        wanted_ls = numbers[2] << 16 | numbers[3]
        if signature != 0xFEEF04BD:
            problems.append("the fixed version part has a bad signature")
        if (file_ms, file_ls) != (wanted_ms, wanted_ls) or \
                (product_ms, product_ls) != (wanted_ms, wanted_ls):
            problems.append(f"fixed version {file_ms >> 16}.{file_ms & 0xFFFF}."
                            f"{file_ls >> 16}, expected {args.version}")
        strings = strings_of(block)
        wanted = {"ProductName": args.product,
                  "ProductVersion": args.version,
                  "FileVersion": args.version,
                  "OriginalFilename": exe.name,
                  "InternalName": name}
        for key, value in wanted.items():
            if strings.get(key) != value:
                problems.append(f"{key} is {strings.get(key)!r}, "
                                f"expected {value!r}")
        if not strings.get("FileDescription", "").startswith(name + " - "):
            problems.append("FileDescription does not say what the program is: "
                            f"{strings.get('FileDescription')!r}")

    manifest = found.get((RT_MANIFEST, 1))
    if manifest is None:
        problems.append("no manifest resource 1")
    else:
        text = manifest.decode("utf-8")
        if not re.search(r"<longPathAware[^>]*>\s*true\s*</longPathAware>", text):
            problems.append("the manifest does not declare longPathAware")
        if "activeCodePage" in text:
            problems.append("the manifest sets a code page: the programs read "
                            "their settings in the system's ANSI code page")
        if 'level="asInvoker"' not in text:
            problems.append("the manifest asks for other rights than the "
                            "caller's")
    return problems


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--version", required=True)
    parser.add_argument("--product", required=True)
    parser.add_argument("--objdump", required=True)
    parser.add_argument("programs", nargs="+", type=pathlib.Path)
    args = parser.parse_args()
    failed = 0
    for exe in args.programs:
        problems = check(exe, args)
        if problems:
            failed += 1
            print(f"FAIL {exe.name}")
            for p in problems:
                print("  " + p)
        else:
            print(f"ok   {exe.name}: version {args.version}, long-path aware")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
