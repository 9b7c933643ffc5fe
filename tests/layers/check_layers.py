#!/usr/bin/env python3
"""Checks that includes run one way between the code's folders.

trewint reads through layers: evidence/ (where bytes come from) below ntfs/
(what NTFS bytes mean) below trewint/ (the program); common/ is below them
all, and pennowick/ and tarrabel/ stand on common/ alone.  A file in a folder
may include its own folder and the folders below it, never one above or
beside it.  Every .h and .cc file is checked, tests and test builders too.

Prints each include that goes the wrong way as file:line and exits 1, or
exits 0 when there is none.
"""
import argparse
import pathlib
import re
import sys

# Each folder and the folders its files may include, itself included.
ALLOWED = {
    "common": {"common"},
    "evidence": {"common", "evidence"},
    "ntfs": {"common", "evidence", "ntfs"},
    "trewint": {"common", "evidence", "ntfs", "trewint"},
    "pennowick": {"common", "pennowick"},
    "tarrabel": {"common", "tarrabel"},
}

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"/]+)/')


def wrong_includes(root):
    """Yields (path, line number, included folder) for each include that
    goes against ALLOWED under `root`."""
    for folder, allowed in sorted(ALLOWED.items()):
        base = root / folder
        if not base.is_dir():
            continue
        for path in sorted(base.rglob("*")):
            if path.suffix not in (".h", ".cc") or not path.is_file():
                continue
            text = path.read_text(encoding="utf-8", errors="replace")
            for number, line in enumerate(text.splitlines(), 1):
                m = INCLUDE.match(line)
                if m and m.group(1) in ALLOWED and m.group(1) not in allowed:
                    yield path.relative_to(root), number, m.group(1)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--root", type=pathlib.Path,
                        default=pathlib.Path(__file__).resolve().parents[2])
    args = parser.parse_args()
    found = list(wrong_includes(args.root))
    for path, number, folder in found:
        print(f"{path.as_posix()}:{number}: includes {folder}/, a layer "
              f"{path.parts[0]}/ may not include")
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
