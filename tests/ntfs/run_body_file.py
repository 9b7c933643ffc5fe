#!/usr/bin/env python3
"""Makes a fresh NTFS volume (tools/make_ntfs_volume.py, the varied tree),
writes trewint's listing and body file of it, and checks the body file
against sleuthkit's fls -m and mactime (compare_body_with_fls.py): every
line equal but for the documented differences.  Then shows each documented
difference on a file of the volume made to show it, one by one.

    run_body_file.py --trewint PATH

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
sys.path.insert(0, HERE)
import compare_body_with_fls  # noqa: E402

# Each documented difference, the line that shows it (its name, as both
# write it) and what each writes there: fields of fls's line and of
# trewint's (index in the line: 2 inode, 4 UID, 6 size, 7-10 times), None
# where one writes no such line, "any" where fls's line may be there or not.
DIFFERENCES = [
    ("fractions", "/Users/anna/Desktop/notes.txt",
     {8: "1557758467", 10: "1546300799"}, {8: "1557758467.1234567", 10: "1546300799.9999999"}),
    ("zero time", "/$MFT", {7: "3373865674", 10: "3373865674"}, {7: "0", 10: "0"}),
    ("hard link", "/Users/Public/Documents/budget (shared).xlsx ($FILE_NAME)",
     {2: "109-48-5", 6: "98"}, {2: "109-48-4", 6: "106"}),
    ("uid", "/Users/anna/Desktop/notes.txt", {4: "48"}, {4: "0"}),
    ("uid", "/Data/many_links.txt", {4: "32"}, {4: "0"}),
    # With an $ATTRIBUTE_LIST, whether fls finds the $FILE_NAME it took the
    # times from depends on where ntfs-3g put the names: then every name
    # gets that one's line, as hard links do (and that one's name shows no
    # difference); otherwise none gets one.  One of two names shows it.
    (("no fn line", "hard link"), ("/Data/many_links.txt ($FILE_NAME)",
                                   "/Data/Links/hard link number 01 with a rather long name to "
                                   "fill the record.txt ($FILE_NAME)"), "any", {}),
    ("root", "/", None, {}),
    ("root", "/ ($FILE_NAME)", None, {2: "5-48-1"}),
    ("dot stream", "/Data/folder with stream/.:on a folder", {2: "138-128-4"}, None),
    ("orphan records", "/$OrphanFiles/OrphanFile-16 (deleted)", {2: "16"}, None),
    ("orphan records", "/$OrphanFiles", {}, None),
    ("extension id", "/Data/streams.dat:stream_29_nnnnnnnnnnnnnnnnnnnn",
     {2: "117-128-35", 6: "203"}, {2: "117-128-0", 6: "203"}),
]


def by_name(text):
    return {line.split("|")[1]: line.split("|") for line in text.splitlines() if line}


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--trewint", required=True)
    args = ap.parse_args()
    for tool in ("fls", "icat", "istat", "mactime"):
        if not shutil.which(tool):
            print(f"SKIP: sleuthkit's {tool} is not installed (tools/install-deps.sh installs it)")
            return SKIP
    with tempfile.TemporaryDirectory(prefix="ntfs-body-") as work:
        image, mft = os.path.join(work, "volume.img"), os.path.join(work, "MFT_C.bin")
        made = subprocess.run([sys.executable, os.path.join(ROOT, "tools", "make_ntfs_volume.py"),
                               "--tree", "varied", "--big-folder", "200",
                               "--image", image, "--mft", mft], capture_output=True, text=True)
        if made.returncode == SKIP:
            print(made.stderr.strip())
            return SKIP
        if made.returncode != 0:
            print("making the volume failed:\n" + made.stderr)
            return 1
        with open(os.path.join(work, "trewint.ini"), "w") as f:
            f.write("[Paths]\nmft_file = volume.img\nlisting_file = MFT_C.csv\n"
                    "body_file = MFT_C.body\n")
        run = subprocess.run([os.path.abspath(args.trewint)], cwd=work, capture_output=True,
                             text=True, stdin=subprocess.DEVNULL, timeout=120)
        problems = []
        if run.returncode != 0 or run.stderr or "Body file of " not in run.stdout:
            problems.append(f"trewint: status {run.returncode}, stdout {run.stdout!r}, "
                            f"stderr {run.stderr!r}")
        body = os.path.join(work, "MFT_C.body")
        if not os.path.exists(body):
            print("FAIL no body file:", *problems)
            return 1
        compared = subprocess.run([sys.executable, os.path.join(HERE, "compare_body_with_fls.py"),
                                   "--image", image, "--body", body], capture_output=True, text=True)
        print(compared.stdout, end="")
        if compared.returncode != 0:
            problems.append("the body file differs from fls's beyond the documented differences")

        with open(body, encoding="utf-8") as f:
            ours_text = f.read()
        diffs, _, _ = compare_body_with_fls.compare(image, ours_text)
        fls = by_name(subprocess.run(["fls", "-m", "/", "-r", image], capture_output=True,
                                     check=True).stdout.decode("utf-8", "replace"))
        ours = by_name(ours_text)
        for kind, names, theirs, mine in DIFFERENCES:
            kinds = kind if isinstance(kind, tuple) else (kind,)
            kind = " or ".join(kinds)
            names = names if isinstance(names, tuple) else (names,)

            def counted(name):
                return [p for k in kinds for p in diffs.get(k, []) if name in
                        ("|".join(p[0].split("|")[1:2]) if p[0] else "",
                         "|".join(p[1].split("|")[1:2]) if p[1] else "")]
            name = next((n for n in names if counted(n)), names[0])
            shown = []
            for who, lines, want in (("fls", fls, theirs), ("trewint", ours, mine)):
                line = lines.get(name)
                if want == "any":
                    shown.append(f"{who}: {'|'.join(line) if line else '(no line)'}")
                    continue
                if want is None:
                    if line is not None:
                        problems.append(f"{kind}: {who} writes {'|'.join(line)!r}, expected no line")
                    shown.append(f"{who}: (no line)")
                    continue
                if line is None:
                    problems.append(f"{kind}: {who} writes no line {name!r}")
                    continue
                for i, value in want.items():
                    if line[i] != value:
                        problems.append(f"{kind}: {who}'s field {i} of {name!r} is {line[i]!r}, "
                                        f"expected {value!r}")
                shown.append(f"{who}: {'|'.join(line)}")
            if not counted(name):
                problems.append(f"{kind}: the comparison does not count {name!r} under it")
            print(f"{kind}:\n  " + "\n  ".join(shown))
        for p in problems:
            print("FAIL " + p)
        return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
