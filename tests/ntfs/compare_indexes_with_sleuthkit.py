#!/usr/bin/env python3
"""Makes fresh NTFS volumes (tools/make_ntfs_volume.py: the indexes tree,
whose folders keep deleted and renamed names in their indexes, and the
varied tree) and checks the folder-index reader on them (folder_indexes,
one line an entry) against sleuthkit and against what the tree made:

- the live entries of each folder are those `fls -u IMAGE FOLDER` lists
  (named streams folded into their file, the root's "." left out,
  control characters shown as fls shows them), but
  for the entries fls takes from the index's unused blocks because their
  record is in use again: those must be carved, with another sequence
  number than the record's now;
- every folder fls lists is read, and every entry's parent is its folder;
- no DOS name stands where its file has a long name beside it;
- in the indexes tree, carved entries hold only names made in their
  folder, most of the names deleted from the big folder, and old names of
  renamed files.

    compare_indexes_with_sleuthkit.py --folder-indexes PATH
    compare_indexes_with_sleuthkit.py --reference

With --reference the entries are those of the plain reading of
reference_listing.py (which gives the listing's expected index rows), and
the same checks hold for it.

Ends with status 77 (ctest's skip) and says why when FUSE, ntfs-3g or
sleuthkit is not there.
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
SKIP = 77


def fls(image, *args):
    out = subprocess.run(["fls", *args, image], capture_output=True, text=True, check=True)
    return out.stdout.splitlines()


def fls_folder(image, folder):
    """{(entry, name)} of the allocated names fls lists in `folder`."""
    names = set()
    for line in subprocess.run(["fls", "-u", image, str(folder)], capture_output=True,
                               text=True, check=True).stdout.splitlines():
        m = re.match(r"^(\S+) (\d+)(?:-\d+-\d+)?:\t(.*)$", line)
        if not m or m.group(1) == "V/V":
            continue
        names.add((int(m.group(2)), m.group(3).split(":")[0]))
    return names


def record_sequences(mft):
    with open(mft, "rb") as f:
        data = f.read()
    size = int.from_bytes(data[0x1C:0x20], "little")
    return [int.from_bytes(data[i + 0x10:i + 0x12], "little") if data[i:i + 4] == b"FILE" else None
            for i in range(0, len(data) - size + 1, size)]


def reference_entries(image, mft):
    """The entries the reference reading finds, in folder_indexes's form:
    (lines, its summary)."""
    sys.path.insert(0, HERE)
    import reference_listing as ref
    with open(mft, "rb") as f:
        data = f.read()
    with open(image, "rb") as f:
        volume = ref.Volume(f.read())
    records = ref.read_mft(data)[2]
    lines, carved = [], 0
    for folder, e in ref.folder_indexes(records, volume, ref.u32(data, 28)):
        carved += e.carved
        lines.append("\t".join(map(str, (folder, *e.file, *e.parent, e.space,
                                         "carved" if e.carved else "live", "-",
                                         ref.utf16(e.name)))))
    return lines, f"entries {len(lines)} carved {carved} (reference reading)"


def check_volume(tool, work, tree, extra):
    problems = []
    image, mft = os.path.join(work, f"{tree}.img"), os.path.join(work, f"{tree}.mft")
    made = subprocess.run([sys.executable, os.path.join(ROOT, "tools", "make_ntfs_volume.py"),
                           "--tree", tree, *extra, "--image", image, "--mft", mft],
                          capture_output=True, text=True)
    if made.returncode == SKIP:
        print(made.stderr.strip())
        return None
    if made.returncode != 0:
        return [f"{tree}: making the volume failed:\n" + made.stderr]
    if tool is None:
        lines, summary = reference_entries(image, mft)
        print(f"{tree}: {summary}")
    else:
        run = subprocess.run([tool, image], capture_output=True, text=True)
        if run.returncode != 0:
            return [f"{tree}: folder_indexes failed: {run.stderr}"]
        print(f"{tree}: {run.stderr.strip()}")
        if " damaged 0 " not in run.stderr:
            problems.append(f"{tree}: damaged parts on a sound volume: {run.stderr.strip()}")
        lines = run.stdout.splitlines()
    # A name may hold a TAB; fls shows control characters as '^'.
    rows = [r[:8] + [re.sub(r"[\x00-\x1f]", "^", "\t".join(r[8:]))]
            for r in (line.split("\t") for line in lines)]
    by_folder = {}
    for r in rows:
        folder, entry, seq, parent, parent_seq, space = map(int, r[:6])
        by_folder.setdefault(folder, []).append(
            dict(entry=entry, seq=seq, parent=parent, space=space, live=r[6] == "live",
                 place=r[7], name=r[8]))
        if parent != folder:
            problems.append(f"{tree}: folder {folder}: entry {r} names another parent")
    sequences = record_sequences(mft)

    folders = {5} | {int(m.group(1)) for line in fls(image, "-r", "-D", "-u")
                     for m in [re.match(r"^d/d (\d+)-", line)] if m}
    for folder in sorted(folders):
        entries = by_folder.get(folder, [])
        ours = {(e["entry"], e["name"]) for e in entries if e["live"]}
        if folder == 5:
            ours.discard((5, "."))
        theirs = fls_folder(image, folder)
        for extra_ours in sorted(ours - theirs):
            problems.append(f"{tree}: folder {folder}: live {extra_ours} not listed by fls")
        for missing in sorted(theirs - ours):
            stale = [e for e in entries if not e["live"] and (e["entry"], e["name"]) == missing
                     and sequences[e["entry"]] != e["seq"]]
            if not stale:
                problems.append(f"{tree}: folder {folder}: fls lists {missing}, read neither "
                                "live nor carved from a record used again")
        long_named = {e["entry"] for e in entries if e["space"] != 2}
        for e in entries:
            if e["space"] == 2 and e["entry"] in long_named:
                problems.append(f"{tree}: folder {folder}: DOS name {e['name']} beside a long one")
    return problems, by_folder, fls(image)


def check_indexes_tree(by_folder, root_lines):
    """What indexes_tree in make_ntfs_volume.py made and removed."""
    problems = []
    folder_of = {m.group(2): int(m.group(1)) for line in root_lines
                 for m in [re.match(r"^d/d (\d+)-\d+-\d+:\t(.*)$", line)] if m}
    many = by_folder.get(folder_of.get("Many"), [])
    made = {f"statement {i:04d} for the quarterly review.pdf" for i in range(600)}
    deleted = {f"statement {i:04d} for the quarterly review.pdf" for i in range(0, 600, 3)}
    carved = {e["name"] for e in many if not e["live"]}
    if carved - made:
        problems.append(f"Many: carved names never made there: {sorted(carved - made)[:5]}")
    if {e["name"] for e in many if e["live"]} != made - deleted:
        problems.append("Many: the live entries are not the files left")
    if len(carved & deleted) < len(deleted) // 2:
        problems.append(f"Many: only {len(carved & deleted)} of the {len(deleted)} deleted "
                        "names carved")
    renamed = by_folder.get(folder_of.get("Renamed"), [])
    old = {e["name"] for e in renamed if not e["live"]} & {f"draft {i:02d}.docx" for i in range(0, 60, 4)}
    if not old:
        problems.append("Renamed: no old name of a renamed file carved")
    shrunk = by_folder.get(folder_of.get("Shrunk"), [])
    gone = {e["name"] for e in shrunk if not e["live"]}
    if not {f"temporary working copy {i:02d}.tmp" for i in range(2, 40)} & gone:
        problems.append("Shrunk: no deleted name carved")
    print(f"indexes: Many {len(carved & deleted)} of {len(deleted)} deleted names carved, "
          f"Renamed {len(old)} old names, Shrunk {len(gone)} names carved")
    return problems


def main():
    ap = argparse.ArgumentParser()
    which = ap.add_mutually_exclusive_group(required=True)
    which.add_argument("--folder-indexes")
    which.add_argument("--reference", action="store_true")
    args = ap.parse_args()
    for tool in ("fls", "icat"):
        if not shutil.which(tool):
            print(f"SKIP: sleuthkit's {tool} is not installed (tools/install-deps.sh installs it)")
            return SKIP
    problems = []
    with tempfile.TemporaryDirectory(prefix="ntfs-indexes-") as work:
        for tree, extra in (("indexes", ["--size-mb", "32"]), ("varied", ["--big-folder", "700"])):
            tool = None if args.reference else os.path.abspath(args.folder_indexes)
            got = check_volume(tool, work, tree, extra)
            if got is None:
                return SKIP
            if isinstance(got, list):
                problems += got
                continue
            found, by_folder, root_lines = got
            problems += found
            if tree == "indexes":
                problems += check_indexes_tree(by_folder, root_lines)
    for p in problems:
        print("FAIL " + p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
