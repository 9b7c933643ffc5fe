#!/usr/bin/env python3
"""Checks the programs' file digest against sha256sum on random files.

The sizes sit around the edges that matter: SHA-256's 64-byte blocks and
its padding (55/56 bytes into a block), the 4 MiB blocks the file is read
in, and one file of tens of megabytes.  Each form of the compression
function (with and without the SHA extensions) hashes every file.
"""

import argparse
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile

MIB = 1 << 20
SIZES = [0, 1, 55, 56, 63, 64, 65, 119, 120, 128, 4095, 4096, 65537,
         4 * MIB - 1, 4 * MIB, 4 * MIB + 1, 8 * MIB + 55, 24 * MIB + 17]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--tool", required=True, help="sha256_of as built")
    parser.add_argument("--wrapper", help="runs a Windows program (Wine)")
    args = parser.parse_args()

    work = pathlib.Path(tempfile.mkdtemp(prefix="sha256-compare-"))
    try:
        names = []
        for size in SIZES:
            name = f"random_{size}.bin"
            (work / name).write_bytes(os.urandom(size))
            names.append(name)
        expected = subprocess.run(["sha256sum", "--", *names], cwd=work,
                                  check=True, capture_output=True,
                                  text=True).stdout.splitlines()
        command = ([args.wrapper] if args.wrapper else []) + [args.tool]
        failed = False
        for form in ([], ["--portable"]):
            run = subprocess.run(command + form + names, cwd=work,
                                 capture_output=True, timeout=600)
            got = run.stdout.decode("ascii", "replace").splitlines()
            label = "portable" if form else "default"
            if run.returncode != 0 or got != expected:
                failed = True
                print(f"FAIL ({label} form), status {run.returncode}, "
                      f"error output {run.stderr!r}")
                for want, have in zip(expected, got + [""] * len(expected)):
                    if want != have:
                        print(f"  sha256sum {want}\n  ours      {have}")
            else:
                print(f"ok   {label} form: {len(names)} files agree")
        return 1 if failed else 0
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
