#!/usr/bin/env python3
"""Runs each program in a folder more than 300 characters deep.

Windows refuses such paths in its file calls unless they are handed over in
their long form; the programs convert every path at their system boundary.
Wine does not enforce the limit, so this shows that the converted paths
work (the conversion itself is checked case by case in
common/windows_path_test.cc), and on Linux that nothing depends on short
paths.  Each program has a function below that sets up its folder, runs
it and checks the outcome; adding a program is adding one to PROGRAMS.
"""

import argparse
import hashlib
import os
import pathlib
import shutil
import struct
import subprocess
import sys
import tempfile

RUN_TIMEOUT = 300
# 9 * 37 = 333 characters below the temporary folder.
CHAIN = [f"a_folder_with_a_long_name_0123456_{i:02d}" for i in range(9)]


class Platform:
    def __init__(self, args):
        self.windows = args.windows
        self.wine = os.path.abspath(args.wine) if args.wine else None
        self.bin_dir = pathlib.Path(args.bin_dir).resolve()
        self.exe = ".exe" if self.windows else ""
        self.sep = "\\" if self.windows else "/"
        self.line_end = "\r\n" if self.windows else "\n"
        self.encoding = "cp1252" if self.windows else "utf-8"

    def program(self, name):
        return self.bin_dir / (name + self.exe)

    def system_path(self, path):
        """An absolute path as the program sees it (Wine: drive Z:)."""
        if self.windows:
            return "Z:" + str(path).replace("/", "\\")
        return str(path)

    def run(self, name, cwd):
        command = [str(self.program(name))]
        if self.windows:
            command.insert(0, self.wine)
        env = dict(os.environ)
        if self.windows:
            env["LC_ALL"] = "C.UTF-8"
        return subprocess.run(command, cwd=cwd, env=env, capture_output=True,
                              stdin=subprocess.DEVNULL, timeout=RUN_TIMEOUT)


def place(deep, platform):
    """Where to run and how the settings name files in `deep`: natively from
    `deep` itself by relative names; under Wine, which cannot start a
    program in a working folder past the classic limit, from the folder
    above the chain by absolute names into it."""
    if platform.windows:
        return deep.parents[len(CHAIN) - 1], platform.system_path(deep) + "\\"
    return deep, ""


def check_stdout(result, lines, platform, problems):
    if result.returncode != 0:
        problems.append(f"exit status {result.returncode}, error output "
                        f"{result.stderr!r}")
    got = result.stdout.decode(platform.encoding, "replace")
    wanted = "".join(line + platform.line_end for line in lines)
    if got != wanted:
        problems.append(f"standard output\n  got      {got!r}\n"
                        f"  expected {wanted!r}")


def run_pennowick(deep, platform):
    """Relative paths, made long by the folder they are relative to."""
    problems = []
    (deep / "mft.csv").write_bytes(
        b"entry,parent,name\n7,.\\Users,ledger_kowalska.xlsx\n8,.\\Temp,x\n")
    (deep / "keywords.txt").write_bytes(b"kowalska\n")
    cwd, at = place(deep, platform)
    (cwd / "pennowick.ini").write_bytes(
        (f"[Paths]\nmft_file = {at}mft.csv\nkeywords_file = {at}keywords.txt\n"
         f"hits_file = {at}hits.txt\nhtml_file = {at}./report.html\n")
        .encode(platform.encoding))
    result = platform.run("pennowick", cwd)
    check_stdout(result, ["Loaded 1 keywords.",
                          f"Found 1 hits. Results written to {at}hits.txt",
                          f"HTML report generated: {at}./report.html"],
                 platform, problems)
    hits = deep / "hits.txt"
    if not hits.is_file() or not hits.read_bytes().startswith(b"Line 2: "):
        problems.append("no hits file with the hit on line 2")
    report = deep / "report.html"
    if not report.is_file() or b"kowalska" not in report.read_bytes():
        problems.append("no report with the hit")
    return problems


def run_tarrabel(deep, platform):
    """The tool by a relative path, a folder made below the deep one through
    "..", an absolute log path; the copy read back and hashed."""
    problems = []
    evidence = b"FILE0" + bytes(range(256)) * 40
    (deep / "evidence.bin").write_bytes(evidence)
    cwd, at = place(deep, platform)
    # Under Wine a program at a path past the classic limit does not start
    # (not even by its long form), so there the tool stays near.
    tool_dir = cwd if platform.windows else deep
    (tool_dir / "bin").mkdir()
    standin = "rawcopy_standin" + platform.exe
    shutil.copy(platform.program("rawcopy_standin"), tool_dir / "bin" / standin)
    log = platform.system_path(deep / "run.log")
    tool = platform.sep.join([".", "bin", standin])
    (cwd / "tarrabel.ini").write_bytes(
        ("[rawcopy]\n"
         f"rawcopy_exe = {tool}\n"
         f"file_name_path = {at}evidence.bin\n"
         f"output_dir = {at}case/skip/../mft\n"
         "output_name = $MFT.copy\n"
         f"log_file = {log}\n").encode(platform.encoding))
    result = platform.run("tarrabel", cwd)
    check_stdout(result, ["RawCopy completed successfully. Output saved to "
                          f"{at}case/skip/../mft\\$MFT.copy"], platform,
                 problems)
    copy = deep / "case" / "mft" / "$MFT.copy"
    if not copy.is_file() or copy.read_bytes() != evidence:
        problems.append("the copy is missing or differs")
    digest = subprocess.run(["sha256sum", str(deep / "evidence.bin")],
                            capture_output=True, check=True,
                            text=True).stdout.split()[0]
    text = (deep / "run.log").read_bytes().decode(platform.encoding) \
        if (deep / "run.log").is_file() else ""
    for wanted in ["[INFO] tarrabel ",
                   f"[INFO] Running RawCopy: {tool} /FileNamePath:{at}evidence.bin",
                   "[INFO] Return code: 0",
                   f"[INFO] Copy verified: {len(evidence)} bytes, "
                   f"SHA-256 {digest}"]:
        if wanted not in text:
            problems.append(f"the log has no {wanted!r}:\n{text}")
    return problems


def mft_record_zero(size):
    """A readable record 0 of `size` bytes: in use, one $FILE_NAME "$MFT"
    in the root folder, and the update sequence at each sector's end."""
    r = bytearray(size)
    count = size // 512 + 1
    first = (0x30 + 2 * count + 7) & ~7
    r[0:4] = b"FILE"
    struct.pack_into("<HH", r, 4, 0x30, count)
    struct.pack_into("<H", r, 0x10, 1)
    struct.pack_into("<HH", r, 0x14, first, 1)
    struct.pack_into("<I", r, 0x1C, size)
    value = 66 + 8  # the $FILE_NAME value: 66 bytes and a 4-unit name
    struct.pack_into("<IIIH", r, first, 0x30, 24 + value + 6, 0, 0)
    struct.pack_into("<IH", r, first + 16, value, 24)
    r[first + 24] = 5  # parent: record 5, the root folder
    r[first + 24 + 6] = 5
    r[first + 24 + 64] = 4
    r[first + 24 + 65] = 3
    r[first + 24 + 66:first + 24 + 74] = "$MFT".encode("utf-16-le")
    struct.pack_into("<I", r, first + 24 + value + 6, 0xFFFFFFFF)
    struct.pack_into("<H", r, 0x30, 1)
    for sector in range(size // 512):
        struct.pack_into("<H", r, sector * 512 + 510, 1)
    return bytes(r)


def run_trewint(deep, platform):
    """A raw MFT in, a listing out, both by relative paths."""
    problems = []
    (deep / "mft.raw").write_bytes(mft_record_zero(1024) + bytes(3 * 1024))
    cwd, at = place(deep, platform)
    (cwd / "trewint.ini").write_bytes(
        (f"[Paths]\nmft_file = {at}mft.raw\n"
         f"listing_file = {at}out/../listing.csv\n").encode(platform.encoding))
    (deep / "out").mkdir()
    result = platform.run("trewint", cwd)
    check_stdout(result, ["Read 4 MFT records, 0 damaged.",
                          "Change journal: not read: the MFT was given alone "
                          "(usn_journal_file can name a copy of its $J).",
                          "Folder indexes: 0 entries, 0 from slack, 0 names not in the MFT.",
                          f"Listing of 1 rows written to {at}out/../listing.csv"],
                 platform, problems)
    listing = deep / "listing.csv"
    if not listing.is_file() or b"$MFT" not in listing.read_bytes():
        problems.append("no listing with the row of $MFT")
    return problems


PROGRAMS = {
    "pennowick": run_pennowick,
    "tarrabel": run_tarrabel,
    "trewint": run_trewint,
}


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--bin-dir", required=True)
    parser.add_argument("--windows", action="store_true",
                        help="the programs are Windows programs run by --wine")
    parser.add_argument("--wine", help="runs a Windows program")
    parser.add_argument("only", nargs="*", help="programs to run")
    args = parser.parse_args()
    if args.windows and not args.wine:
        parser.error("--windows needs --wine")
    platform = Platform(args)

    failed = 0
    names = args.only or list(PROGRAMS)
    for name in names:
        base = pathlib.Path(tempfile.mkdtemp(prefix="long-paths-"))
        try:
            deep = base.joinpath(*CHAIN)
            deep.mkdir(parents=True)
            depth = len(platform.system_path(deep))
            problems = PROGRAMS[name](deep, platform)
        finally:
            shutil.rmtree(base, ignore_errors=True)
        if problems:
            failed += 1
            print(f"FAIL {name} in a folder of {depth} characters")
            for p in problems:
                print("  " + p.replace("\n", "\n  "))
        else:
            print(f"ok   {name} in a folder of {depth} characters")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
