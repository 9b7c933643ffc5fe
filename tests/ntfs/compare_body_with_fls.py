#!/usr/bin/env python3
"""Checks trewint's body file of a volume against sleuthkit's, line by line
and field by field, and both through mactime.

    compare_body_with_fls.py --image VOLUME.img --body TREWINT.body
                             [--show-differences]

fls -m / -r writes its body file of the image; each of its lines is matched
with trewint's line of the same name (path, ":stream", " ($FILE_NAME)",
" (deleted)") and record.  Fields must be equal but for the documented
differences below, each counted and printed; anything else fails.

  fractions       fls (4.11) writes whole seconds; trewint keeps the 100 ns
                  fraction, which mactime drops: the seconds must be equal
  zero time       a time that is zero: fls writes 3373865674 (its seconds
                  wrap), trewint 0
  hard link       a name's $FILE_NAME line: fls gives every name of a
                  record the id, size and times of the last $FILE_NAME
                  attribute it read; trewint each name its own
  uid             fls reads the owner id at byte 48 of any
                  $STANDARD_INFORMATION, past the end of the short (48-byte)
                  form ntfs-3g writes, so it shows the next attribute's
                  type (48, or 32 before an $ATTRIBUTE_LIST); trewint 0
  no fn line      fls writes no $FILE_NAME line for a record whose
                  attributes are listed in an $ATTRIBUTE_LIST, unless the
                  last $FILE_NAME it read is the one it took the times from
                  (then every name gets that one's, as under hard link);
                  trewint writes each name's
  root            fls -r leaves out the root folder itself; trewint writes
                  it as "/"
  dot stream      fls writes a folder's data stream a second time as
                  "folder/.:stream"; trewint once, as "folder:stream"
  orphan records  records without any name, which fls lists as
                  /$OrphanFiles/OrphanFile-N (deleted) and its virtual
                  $OrphanFiles folder: trewint has no name to write
  extension id    a stream, index or name held in an extension record: fls
                  gives the id that the file's $ATTRIBUTE_LIST holds for it
                  (ntfs-3g numbers those across the file), trewint its
                  instance number in the record that holds it (the list
                  may lie outside the MFT, which trewint reads alone)
  realloc         names fls finds in folder indexes that point to records
                  now used by another file ("(deleted-realloc)"): trewint
                  reads the MFT, not the indexes

Then mactime -b reads trewint's file, whose lines end in LF, without a
word on standard error, and the timeline of the lines that match with no
difference but fractions is the same as from fls's lines.

Exits 1 on any other difference.
"""
import argparse
import collections
import os
import re
import subprocess
import sys
import tempfile

ZERO = "3373865674"
SUFFIX = re.compile(r"^(.*?)( \(\$FILE_NAME\))?( \((deleted|deleted-realloc)\))?$")


def parse(text):
    """Lines as dicts, keyed by (name, entry, type, fn, deleted)."""
    out = {}
    dupes = []
    for line in text.splitlines():
        f = line.split("|")
        if len(f) != 11:
            raise SystemExit(f"not a body line: {line!r}")
        name = f[1]
        m = SUFFIX.match(name)
        inode = f[2].split("-")
        rec = {"line": line, "path": m.group(1), "fn": bool(m.group(2)),
               "deleted": m.group(4) or "", "entry": int(inode[0]),
               "type": inode[1] if len(inode) > 1 else "", "id": inode[2] if len(inode) > 2 else "",
               "mode": f[3], "uid": f[4], "gid": f[5], "size": f[6], "times": f[7:11]}
        key = (rec["path"], rec["entry"], rec["type"], rec["fn"], rec["deleted"])
        if key in out:
            dupes.append(line)
        out[key] = rec
    return out, dupes


def seconds(text):
    return text.split(".")[0]


def mactime(body_text):
    with tempfile.NamedTemporaryFile("wb", suffix=".body", delete=False) as f:
        f.write(body_text.encode("utf-8"))
        path = f.name
    try:
        r = subprocess.run(["mactime", "-b", path, "-d", "-y", "-z", "UTC"], capture_output=True)
    finally:
        os.unlink(path)
    return r.returncode, r.stdout.decode("utf-8", "replace"), r.stderr.decode("utf-8", "replace")


def compare(image, body_text):
    """Returns (differences {kind: [(fls line, trewint line)]}, failures,
    lines that match with no difference but fractions as (fls, ours))."""
    fls_text = subprocess.run(["fls", "-m", "/", "-r", image], capture_output=True,
                              check=True).stdout.decode("utf-8", "replace")
    fls, _ = parse(fls_text)
    ours, our_dupes = parse(body_text)
    diffs = collections.defaultdict(list)
    failures = [f"trewint writes a line twice: {d}" for d in our_dupes]
    same = []
    fn_entries_fls = {r["entry"] for r in fls.values() if r["fn"]}
    listed = {}

    def has_attribute_list(entry):
        if entry not in listed:
            text = subprocess.run(["istat", image, str(entry)], capture_output=True).stdout
            listed[entry] = b"$ATTRIBUTE_LIST" in text
        return listed[entry]

    fn_count = collections.Counter(r["entry"] for r in ours.values() if r["fn"])
    for key, theirs in fls.items():
        mine = ours.get(key)
        if mine is None:
            if theirs["path"] == "/$OrphanFiles" or re.match(r"^/\$OrphanFiles/OrphanFile-\d+$", theirs["path"]):
                diffs["orphan records"].append((theirs["line"], None))
            elif re.search(r"/\.:[^/]*$", theirs["path"]):
                diffs["dot stream"].append((theirs["line"], None))
            elif theirs["deleted"] == "deleted-realloc":
                diffs["realloc"].append((theirs["line"], None))
            else:
                failures.append(f"only in fls: {theirs['line']}")
            continue
        kinds = set()
        problems = []
        if mine["id"] != theirs["id"] or mine["size"] != theirs["size"]:
            if theirs["fn"] and fn_count[mine["entry"]] > 1:
                kinds.add("hard link")
            elif mine["size"] == theirs["size"] and has_attribute_list(mine["entry"]):
                kinds.add("extension id")
            else:
                problems.append("inode or size")
        for a, b in zip(mine["times"], theirs["times"]):
            if a == b:
                continue
            if seconds(a) == b and "." in a:
                kinds.add("fractions")
            elif a == "0" and b == ZERO:
                kinds.add("zero time")
            elif theirs["fn"] and fn_count[mine["entry"]] > 1:
                kinds.add("hard link")
            else:
                problems.append("times")
        if mine["uid"] != theirs["uid"]:
            if mine["uid"] == "0" and theirs["uid"] in ("32", "48"):
                kinds.add("uid")
            else:
                problems.append("uid")
        if mine["mode"] != theirs["mode"] or mine["gid"] != theirs["gid"]:
            problems.append("mode or gid")
        if problems:
            failures.append(f"{', '.join(problems)} differ:\n  fls      {theirs['line']}\n  trewint  {mine['line']}")
        for k in kinds:
            diffs[k].append((theirs["line"], mine["line"]))
        if not problems and kinds <= {"fractions"}:
            same.append((theirs["line"], mine["line"]))
    for key, mine in ours.items():
        if key in fls:
            continue
        if mine["path"] == "/":
            diffs["root"].append((None, mine["line"]))
        elif mine["fn"] and mine["entry"] not in fn_entries_fls:
            diffs["no fn line"].append((None, mine["line"]))
        else:
            failures.append(f"only in trewint: {mine['line']}")
    return diffs, failures, same


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--image", required=True)
    ap.add_argument("--body", required=True)
    ap.add_argument("--show-differences", action="store_true")
    args = ap.parse_args()
    with open(args.body, "rb") as f:
        raw = f.read()
    if b"\r" in raw:
        print("FAIL the body file's lines end in CR LF on Linux")
        return 1
    body_text = raw.decode("utf-8")
    diffs, failures, same = compare(args.image, body_text)
    print(f"{sum(1 for _ in body_text.splitlines())} lines of trewint compared with fls: "
          f"{len(same)} equal but for fractions")
    for kind, pairs in sorted(diffs.items()):
        print(f"  documented difference: {kind}: {len(pairs)} lines")
        if args.show_differences:
            theirs, mine = pairs[0]
            print(f"    fls      {theirs}\n    trewint  {mine}")
    # mactime reads the whole file, with either line end, without a word.
    status, out_lf, err = mactime(body_text)
    if status != 0 or err or not out_lf:
        failures.append(f"mactime on trewint's body file: status {status}, stderr {err!r}")
    # The same timeline from the lines that agree.
    a = mactime("".join(t + "\n" for t, _ in same))[1]
    b = mactime("".join(m + "\n" for _, m in same))[1]
    if a != b:
        failures.append("mactime's timelines of the matching lines differ")
    for line in failures[:40]:
        print("FAIL " + line)
    if len(failures) > 40:
        print(f"... and {len(failures) - 40} more")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
