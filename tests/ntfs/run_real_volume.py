#!/usr/bin/env python3
"""Makes a fresh NTFS volume (tools/make_ntfs_volume.py, with a folder of
thousands of files), runs trewint on its $MFT and checks the listing against
sleuthkit (compare_with_sleuthkit.py) and, byte for byte, against the plain
reference reading (reference_listing.py); then runs it on the volume image,
whose folders' INDX blocks it reads too, and checks that listing and its
console against the reference reading of the $MFT and the volume.

    run_real_volume.py --trewint PATH [--big-folder N]

Ends with status 77 (ctest's skip) and says why when FUSE, ntfs-3g or
sleuthkit is not there.
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
SKIP = 77


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--trewint", required=True)
    ap.add_argument("--big-folder", type=int, default=2500)
    args = ap.parse_args()
    for tool in ("fls", "istat", "icat"):
        if not shutil.which(tool):
            print(f"SKIP: sleuthkit's {tool} is not installed (tools/install-deps.sh installs it)")
            return SKIP
    with tempfile.TemporaryDirectory(prefix="ntfs-volume-") as work:
        image, mft = os.path.join(work, "volume.img"), os.path.join(work, "MFT_C.bin")
        made = subprocess.run([sys.executable, os.path.join(ROOT, "tools", "make_ntfs_volume.py"),
                               "--tree", "varied", "--big-folder", str(args.big_folder),
                               "--image", image, "--mft", mft], capture_output=True, text=True)
        if made.returncode == SKIP:
            print(made.stderr.strip())
            return SKIP
        if made.returncode != 0:
            print("making the volume failed:\n" + made.stderr)
            return 1
        with open(os.path.join(work, "trewint.ini"), "w") as f:
            f.write("[Paths]\nmft_file = MFT_C.bin\nlisting_file = MFT_C.csv\n")
        run = subprocess.run([os.path.abspath(args.trewint)], cwd=work, capture_output=True,
                             text=True, stdin=subprocess.DEVNULL, timeout=120)
        ref = subprocess.run([sys.executable, os.path.join(HERE, "reference_listing.py"), mft,
                              "--output", os.path.join(work, "reference.csv")],
                             capture_output=True, text=True, check=True)
        figures, journal, indexes = ref.stderr.splitlines()
        slots, damaged, rows = figures.split()
        problems = []
        want = (f"Read {slots} MFT records, {damaged} damaged.\n{journal}\n{indexes}\n"
                f"Listing of {rows} rows written to MFT_C.csv\n")
        if run.returncode != 0 or run.stdout != want or run.stderr:
            problems.append(f"trewint: status {run.returncode}, stdout {run.stdout!r} "
                            f"(expected {want!r}), stderr {run.stderr!r}")
        if damaged != "0":
            problems.append(f"the reference reading finds {damaged} damaged records on a sound volume")
        listing = os.path.join(work, "MFT_C.csv")
        if os.path.exists(listing):
            compared = subprocess.run([sys.executable, os.path.join(HERE, "compare_with_sleuthkit.py"),
                                       "--image", image, "--mft", mft, "--listing", listing,
                                       "--sample-folder", "Data/Big"], capture_output=True, text=True)
            print(compared.stdout, end="")
            if compared.returncode != 0:
                problems.append("the listing differs from sleuthkit's view (above)")
            with open(listing, "rb") as a, open(os.path.join(work, "reference.csv"), "rb") as b:
                ours, theirs = a.read().splitlines(True), b.read().splitlines(True)
            if ours != theirs:
                diff = [f"  line {i + 1}: trewint {x!r}\n             reference {y!r}"
                        for i, (x, y) in enumerate(zip(ours, theirs)) if x != y][:10]
                problems.append(f"the listing differs from the reference reading "
                                f"({len(ours)} and {len(theirs)} lines):\n" + "\n".join(diff))
        problems += from_image(args.trewint, work, image, mft)
        for p in problems:
            print("FAIL " + p)
        return 1 if problems else 0


def from_image(trewint, work, image, mft):
    sys.path.insert(0, HERE)
    import reference_listing
    with open(mft, "rb") as f, open(image, "rb") as g:
        ref = reference_listing.Listing(f.read(), reference_listing.Volume(g.read()))
    folder = os.path.join(work, "from image")
    os.makedirs(folder)
    with open(os.path.join(folder, "trewint.ini"), "w") as f:
        f.write(f"[Paths]\nmft_file = {image}\nlisting_file = MFT_V.csv\n")
    run = subprocess.run([os.path.abspath(trewint)], cwd=folder, capture_output=True,
                         text=True, stdin=subprocess.DEVNULL, timeout=120)
    lines = run.stdout.splitlines()
    want = ([f"Read {ref.slots} MFT records, {ref.damaged} damaged."] + ref.console()
            + [f"Listing of {len(ref.rows)} rows written to MFT_V.csv"])
    print(f"from the image: {ref.index_names} index names not in the MFT, "
          f"{len(ref.rows)} rows")
    if run.returncode != 0 or run.stderr or lines[1:] != want:
        return [f"trewint on the image: status {run.returncode}, stdout {lines!r} "
                f"(expected the volume line, then {want!r}), stderr {run.stderr!r}"]
    with open(os.path.join(folder, "MFT_V.csv"), "rb") as f:
        ours, theirs = f.read().splitlines(True), ref.text().splitlines(True)
    if ours != theirs:
        diff = [f"  line {i + 1}: trewint {x!r}\n             reference {y!r}"
                for i, (x, y) in enumerate(zip(ours, theirs)) if x != y][:10]
        return [f"the listing from the image differs from the reference reading "
                f"({len(ours)} and {len(theirs)} lines):\n" + "\n".join(diff)]
    return []


if __name__ == "__main__":
    sys.exit(main())
