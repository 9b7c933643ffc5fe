#!/usr/bin/env python3
"""Checks a trewint listing of a volume's $MFT against what sleuthkit says
about the same volume.

    compare_with_sleuthkit.py --image VOLUME.img --mft MFT.bin --listing MFT.csv
                              [--sample-folder PATH]

From `fls -r -p -m` (every name sleuthkit finds, its path, size and standard
times to the second) and from `istat` (sequence number, allocation, the
$STANDARD_INFORMATION and every $FILE_NAME with its parent and four times to
the 100 ns, every $DATA stream and its size) for each record, it checks the
listing's rows: which records have rows, sequence numbers, flags, names with
their parents, full paths, sizes and stream rows, and all eight times.

istat takes about a tenth of a second a call, so the records whose names lie
in --sample-folder are checked with istat only one in every 50; fls covers
them all.

Where the two readings legitimately part, the difference is counted and
printed, not failed:
  - sleuthkit gives DOS (8.3) names too; the listing leaves them out when a
    record has another name;
  - a zero time is an empty field in the listing; sleuthkit shows it as
    2076-11-29 08:54:34 (it wraps the seconds to 32 bits);
  - deleted records whose folder sleuthkit cannot place go under its
    virtual $OrphanFiles; the listing must write [unknown E-S] for them
    (checked);
  - reserved records 16-23 and other records that are not in use and hold
    no name have no row; sleuthkit lists them as $OrphanFiles/OrphanFile-N.
Everything else that differs fails, with the record and both values.
"""
import argparse
import collections
import concurrent.futures
import csv
import datetime
import os
import re
import subprocess
import sys

HEADER = ["EntryNumber", "SequenceNumber", "InUse", "IsDirectory", "ParentEntryNumber",
          "ParentSequenceNumber", "ParentPath", "FileName", "Extension", "FileSize", "Created",
          "LastModified", "RecordChanged", "LastAccess", "FnCreated", "FnLastModified",
          "FnRecordChanged", "FnLastAccess", "SiBeforeFn", "NoFractions", "Copied", "ZoneIdentifier",
          "Source"]
SI_COLUMNS = ["Created", "LastModified", "RecordChanged", "LastAccess"]
FN_COLUMNS = ["FnCreated", "FnLastModified", "FnRecordChanged", "FnLastAccess"]
ZERO_TIME = "2076-11-29 08:54:34.000000000"
DOS_NAME = re.compile(r"^[A-Z0-9_~$!#%&'()@^{}`-]{1,8}(\.[A-Z0-9_~$!#%&'()@^{}`-]{1,3})?$")


class Istat:
    """What istat prints about one record."""

    def __init__(self, text):
        self.seq = int(re.search(r"^Entry: \d+\s+Sequence: (\d+)", text, re.M).group(1))
        status = re.search(r"^(Allocated|Not Allocated) (File|Directory)", text, re.M)
        self.allocated = status.group(1) == "Allocated"
        base = re.search(r"^Base File Record: (\d+)", text, re.M)
        self.base = int(base.group(1)) if base else None
        self.is_dir = status.group(2) == "Directory"
        self.si = None
        self.names = []  # (name, parent entry, parent seq, [4 times])
        for block in text.split("\n\n"):
            times = re.findall(r"^(?:Created|File Modified|MFT Modified|Accessed):\t(\S+ \S+) \(UTC\)", block, re.M)
            if block.startswith("$STANDARD_INFORMATION"):
                self.si = times
            elif block.startswith("$FILE_NAME"):
                name = re.search(r"^Name: (.*)$", block, re.M).group(1)
                parent = re.search(r"^Parent MFT Entry: (\d+) \tSequence: (\d+)", block, re.M)
                self.names.append((name, int(parent.group(1)), int(parent.group(2)), times))
        self.data = collections.OrderedDict()
        for m in re.finditer(r"^Type: \$DATA \(128-\d+\)   Name: (.*?)   (?:Non-)?Resident(?:, [A-Za-z]+)*   size: (\d+)",
                             text, re.M):
            self.data.setdefault("" if m.group(1) == "N/A" else m.group(1), int(m.group(2)))


def istat(image, entry):
    r = subprocess.run(["istat", "-z", "UTC", image, str(entry)], capture_output=True)
    if r.returncode != 0:
        return entry, None
    return entry, Istat(r.stdout.decode("utf-8", "replace"))


def listing_time(sleuthkit_time):
    """'2019-05-13 14:41:07.123456700' -> the listing's text (or None when
    sleuthkit shows more digits than NTFS keeps, which cannot be)."""
    if sleuthkit_time == ZERO_TIME:
        return ""
    if not sleuthkit_time.endswith("00"):
        return None
    return sleuthkit_time[:-2]


def fls_names(image):
    """Every name fls finds: (entry, deleted, path, stream, size, si seconds)."""
    out = subprocess.run(["fls", "-r", "-p", "-m", "", "-z", "UTC", image], capture_output=True,
                         check=True).stdout.decode("utf-8", "replace")
    names = []
    for line in out.splitlines():
        f = line.split("|")
        path, ref = "|".join(f[1:-9]), f[-9]
        if path.endswith(" ($FILE_NAME)") or " ($FILE_NAME) " in path:
            continue
        deleted = path.endswith(" (deleted)") or path.endswith(" (deleted-realloc)")
        path = re.sub(r" \((deleted|deleted-realloc)\)$", "", path)
        m = re.match(r"(\d+)(?:-(\d+)-(\d+))?", ref)
        if not m or (m.group(2) and m.group(2) != "128" and ":" in path.rsplit("/", 1)[-1]):
            continue
        entry = int(m.group(1))
        base, _, stream = path.rsplit("/", 1)[-1].partition(":")
        if base == ".":
            continue
        path = path.rsplit("/", 1)[0] + "/" + base if "/" in path else base
        names.append((entry, deleted, path.lstrip("/"), stream, int(f[-5]),
                      [int(f[-1]), int(f[-3]), int(f[-2]), int(f[-4])]))
    return names


def row_path(row):
    """The listing's ParentPath and FileName as a path in fls's form."""
    name = row["FileName"].partition(":")[0] if row["FileName"].find(":") > 0 else row["FileName"]
    full = row["ParentPath"] + "\\" + name
    return full[2:].replace("\\", "/") if full.startswith(".\\") else full.replace("\\", "/")


def seconds(text):
    t = datetime.datetime.strptime(text[:19], "%Y-%m-%d %H:%M:%S")
    return int(t.replace(tzinfo=datetime.timezone.utc).timestamp())


def display(name):
    """fls and istat show control characters as '^'."""
    return "".join("^" if ord(c) < 32 else c for c in name)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--image", required=True)
    ap.add_argument("--mft", required=True)
    ap.add_argument("--listing", required=True)
    ap.add_argument("--sample-folder", default=None)
    args = ap.parse_args()

    failures, notes = [], collections.Counter()

    def fail(entry, what, ours, theirs):
        failures.append(f"record {entry}: {what}: listing has {ours!r}, sleuthkit {theirs!r}")

    with open(args.listing, encoding="utf-8", newline="") as f:
        text = f.read()
    rows_of = collections.defaultdict(list)
    # The rows of the MFT's records; those of names only the folder indexes
    # and the change journal hold follow them and are checked elsewhere.
    for row in csv.DictReader(open(args.listing, encoding="utf-8", newline="")):
        if row["Source"] == "MFT":
            rows_of[int(row["EntryNumber"])].append(row)
    if text.split("\n", 1)[0].rstrip("\r").split(",") != HEADER:
        failures.append("the header row is not the listing's")

    fls = fls_names(args.image)
    by_entry = collections.defaultdict(list)
    for n in fls:
        by_entry[n[0]].append(n)

    slots = os.path.getsize(args.mft) // 1024
    sample = set()
    if args.sample_folder:
        inside = sorted({n[0] for n in fls if n[2].startswith(args.sample_folder + "/")})
        sample = set(inside) - set(inside[::50])
    with concurrent.futures.ThreadPoolExecutor(2) as pool:
        stats = dict(pool.map(lambda e: istat(args.image, e),
                              [e for e in range(slots) if e not in sample]))

    checked = 0
    for entry in range(slots):
        rows = rows_of.get(entry, [])
        st = stats.get(entry)
        if entry in sample:
            st = None
        elif st is None:
            if rows:
                fail(entry, "rows for a record sleuthkit cannot read", len(rows), 0)
            continue
        if st is not None:
            checked += 1
            if st.base is not None:
                if rows:
                    fail(entry, "rows", len(rows), f"an extension record of {st.base}")
                else:
                    notes["extension records (their attributes in their base record's rows)"] += 1
                continue
            names = [n for n in st.names if not (DOS_NAME.match(n[0]) and "~" in n[0]
                                                 and len(st.names) > 1)]
            notes["DOS names left out"] += len(st.names) - len(names)
            should_list = st.allocated or bool(st.names)
            if not should_list:
                if rows:
                    fail(entry, "rows", len(rows), "not in use and no name")
                else:
                    notes["records with no row: not in use, no name"] += 1
                continue
            if not rows:
                fail(entry, "rows", 0, "in use or named")
                continue
            for row in rows:
                if int(row["SequenceNumber"]) != st.seq:
                    fail(entry, "sequence number", row["SequenceNumber"], st.seq)
                if row["InUse"] != str(st.allocated):
                    fail(entry, "in use", row["InUse"], st.allocated)
                if row["IsDirectory"] != str(st.is_dir):
                    fail(entry, "directory", row["IsDirectory"], st.is_dir)
                for col, t in zip(SI_COLUMNS, st.si or [ZERO_TIME] * 4):
                    if row[col] != listing_time(t):
                        fail(entry, col, row[col], t)
                    elif t == ZERO_TIME:
                        notes["zero times (empty in the listing, 2076 in sleuthkit)"] += 1
            name_rows = [r for r in rows if not (r["FileName"].find(":") > 0 or r["FileName"].startswith(":"))]
            stream_rows = [r for r in rows if r not in name_rows]
            want = sorted((display(n[0]), n[1], n[2]) for n in names)
            have = sorted((display(r["FileName"]), int(r["ParentEntryNumber"] or -1),
                           int(r["ParentSequenceNumber"] or -1)) for r in name_rows)
            if names and want != have:
                fail(entry, "names with parents", have, want)
            if not names and (len(name_rows) != 1 or name_rows[0]["FileName"] != ""):
                fail(entry, "the one nameless row", [r["FileName"] for r in name_rows], "")
            for r in name_rows:
                for n in names:
                    if (display(r["FileName"]), str(n[1]), str(n[2])) == (
                            display(n[0]), r["ParentEntryNumber"], r["ParentSequenceNumber"]):
                        for col, t in zip(FN_COLUMNS, n[3]):
                            if r[col] != listing_time(t):
                                fail(entry, f"{col} of {n[0]}", r[col], t)
            size = 0 if st.is_dir else st.data.get("", 0)
            for r in name_rows:
                if int(r["FileSize"]) != size:
                    fail(entry, f"size of {r['FileName']}", r["FileSize"], size)
            first = name_rows[0]["FileName"] if name_rows else ""
            want_streams = sorted((f"{display(first)}:{s}", sz) for s, sz in st.data.items() if s)
            have_streams = sorted((display(r["FileName"]), int(r["FileSize"])) for r in stream_rows)
            if want_streams != have_streams:
                fail(entry, "streams", have_streams, want_streams)

        # Paths, sizes and standard times to the second, as fls finds them.
        fls_here = [n for n in by_entry.get(entry, []) if not n[2].startswith("$OrphanFiles/")]
        orphans = len(by_entry.get(entry, [])) - len(fls_here)
        if orphans and rows:
            # Where sleuthkit cannot place a name, the listing must not claim
            # a folder for it either.
            placed = [r for r in rows if not r["ParentPath"].startswith("[unknown")
                      and r["InUse"] == "False"]
            if len(placed) == len(rows):
                fail(entry, "path of a name sleuthkit cannot place", row_path(rows[0]), "$OrphanFiles")
            else:
                notes["names sleuthkit puts under $OrphanFiles, [unknown ...] in the listing"] += orphans
        if entry == 5:
            continue
        row_paths = {(display(row_path(r)), r["FileName"].partition(":")[2] if r["FileName"].find(":") > 0 else "")
                     for r in rows}
        for e, deleted, path, stream, sz, si in fls_here:
            if (path, stream) not in row_paths:
                unknown = [r for r in rows if r["ParentPath"].startswith("[unknown")]
                if deleted and unknown:
                    notes["deleted: sleuthkit places under a folder, the listing says unknown"] += 1
                    continue
                fail(entry, "path", sorted(row_paths), (path, stream))
                continue
            r = next(r for r in rows if (display(row_path(r)), r["FileName"].partition(":")[2]
                                         if r["FileName"].find(":") > 0 else "") == (path, stream))
            if int(r["FileSize"]) != sz and not (r["IsDirectory"] == "True" and not stream):
                fail(entry, f"size of {path}:{stream}", r["FileSize"], sz)
            for col, s in zip(SI_COLUMNS, si):
                if r[col] and seconds(r[col]) != s:
                    fail(entry, f"{col} (seconds) of {path}", r[col], s)
        if st is None and fls_here:
            checked += 1
        if st is None and not fls_here and rows and entry in sample:
            fail(entry, "rows", len(rows), "no name sleuthkit knows")

    extra = sorted(set(rows_of) - set(range(slots)))
    if extra:
        failures.append(f"rows for entries past the file's {slots} records: {extra[:5]}")
    print(f"{checked} records compared with sleuthkit "
          f"({len(stats)} with istat, the rest of {args.sample_folder or '-'} with fls)")
    for what, n in sorted(notes.items()):
        print(f"  expected difference: {what}: {n}")
    for line in failures[:60]:
        print("FAIL " + line)
    if len(failures) > 60:
        print(f"... and {len(failures) - 60} more")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
