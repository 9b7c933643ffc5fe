#!/usr/bin/env python3
"""trewint's journal file against sleuthkit's usnjls on a volume made here.

    run_journal.py --trewint PATH [--keep DIR]

ntfs-3g writes no change journal, so the test puts one there: on a volume
made with mkntfs it makes folders and files through ntfs-3g, then writes
the same journal bytes (records of versions 2, 3 and 4, gaps to the end of
a page, a sparse head of 1 MiB; no damage, at which usnjls stops) twice: as the named stream
`$J` of a file, whose $FILE_NAME is then changed in place to
`$Extend\\$UsnJrnl` (ntfs-3g will not make a file in $Extend), and as the
unnamed data of another file, which usnjls reads (given an inode, it reads
that file's default stream).  Checks:

- every version 2 record of `usnjls -m` equals a row of trewint's journal
  file read from the volume image (entry, sequence, parent, USN, time,
  reasons, attributes, name), in order, and no version 2 row is extra;
- the rows equal those written from the raw $MFT (icat) with the $J
  copy (icat of the stream) given as usn_journal_file;
- the parent paths: folders of the MFT by their path, folders the journal
  alone names by the journal's last name for them;
- both listings and their console lines equal the plain reference reading
  of the $MFT with the volume or the $J copy (reference_listing.py), whose
  journal rows are the names of the journal the MFT does not hold.

Status 77 and a line saying why when FUSE, ntfs-3g or sleuthkit are
missing.  With --keep, the image and outputs stay in DIR.
"""
import argparse
import csv
import datetime
import os
import random
import re
import shutil
import struct
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "bench"))
import make_bench_journal as journal  # noqa: E402
sys.path.insert(0, HERE)
import reference_listing  # noqa: E402

SKIP = 77
REASONS = ["DATA_OVERWRITE", "DATA_EXTEND", "DATA_TRUNCATION", None,
           "NAMED_DATA_OVERWRITE", "NAMED_DATA_EXTEND",
           "NAMED_DATA_TRUNCATION", None, "FILE_CREATE", "FILE_DELETE",
           "EA_CHANGE", "SECURITY_CHANGE", "RENAME_OLD_NAME",
           "RENAME_NEW_NAME", "INDEXABLE_CHANGE", "BASIC_INFO_CHANGE",
           "HARD_LINK_CHANGE", "COMPRESSION_CHANGE", "ENCRYPTION_CHANGE",
           "OBJECT_ID_CHANGE", "REPARSE_POINT_CHANGE", "STREAM_CHANGE",
           "TRANSACTED_CHANGE", "INTEGRITY_CHANGE",
           "DESIRED_STORAGE_CLASS_CHANGE"] + [None] * 6 + ["CLOSE"]
ATTRIBUTES = ["READONLY", "HIDDEN", "SYSTEM", None, "DIRECTORY", "ARCHIVE",
              "DEVICE", "NORMAL", "TEMPORARY", "SPARSE_FILE", "REPARSE_POINT",
              "COMPRESSED", "OFFLINE", "NOT_CONTENT_INDEXED", "ENCRYPTED",
              "INTEGRITY_STREAM", "VIRTUAL", "NO_SCRUB_DATA", "RECALL_ON_OPEN",
              "PINNED", "UNPINNED", None, "RECALL_ON_DATA_ACCESS"] + \
             [None] * 6 + ["STRICTLY_SEQUENTIAL", None, None]


def bits(text, names):
    """The value a column of names stands for."""
    value = 0
    for word in filter(None, text.split("|")):
        value |= int(word, 16) if word.startswith("0x") else 1 << names.index(word)
    return value


def run(*argv, **kw):
    return subprocess.run(argv, check=True, capture_output=True, **kw)


def sequence_of(image, entry):
    out = run("istat", image, str(entry)).stdout.decode()
    return int(re.search(r"Sequence: (\d+)", out).group(1))


def entry_of(image, path):
    return int(run("ifind", "-n", path, image).stdout.decode().split()[0])


def journal_bytes(folders):
    """Pages of records whose parents are `folders` (references), then the
    cases: a folder the journal alone names, renamed, and a file in it."""
    rng = random.Random(7)
    out = bytearray()
    time = 133444616000000000
    usn = 0

    def page(records):
        nonlocal out
        data = b"".join(records)
        assert len(data) <= journal.PAGE
        out += data + b"\0" * (journal.PAGE - len(data))

    gone = journal.reference(700, 3)
    names = []
    for p in range(6):
        records = []
        while sum(map(len, records)) < 3500:
            time += rng.randrange(1, 10 ** 7)
            usn += 96
            major = 3 if rng.random() < 0.2 else 2
            name = rng.choice(journal.WORDS) + str(rng.randrange(1000)) + rng.choice(journal.EXTS)
            records.append(journal.record(
                major, journal.reference(rng.randrange(64, 200000), rng.randrange(1, 9)),
                rng.choice(folders + [gone]), usn, time, rng.choice(journal.REASONS),
                rng.choice((0x20, 0x2020, 0x80, 0x26, 0x10 | 0x8)), name))
            if rng.random() < 0.05:
                records.append(journal.range_record(journal.reference(99, 1), usn, 2))
        if p == 3:
            # The folder the journal alone knows: made, renamed, deleted.
            for reasons, name in ((0x80000100, "Tern"), (0x1000, "Tern"),
                                  (0x2000, "Tern Project"), (0x80000200, "Tern Project")):
                records.append(journal.record(2, gone, folders[1], usn, time, reasons,
                                              0x10, name))
        page(records)
    return bytes(out)


def patch_name(image, entry, extend):
    """Makes the $FILE_NAME of record `entry` read $UsnJrnl in $Extend."""
    with open(image, "r+b") as f:
        boot = f.read(512)
        cluster = struct.unpack_from("<H", boot, 11)[0] * boot[13]
        mft = struct.unpack_from("<Q", boot, 0x30)[0] * cluster
        f.seek(mft + 1024 * entry)
        record = bytearray(f.read(1024))
        assert record[:4] == b"FILE"
        at = struct.unpack_from("<H", record, 0x14)[0]
        while struct.unpack_from("<I", record, at)[0] != 0x30:
            at += struct.unpack_from("<I", record, at + 4)[0]
        value = at + struct.unpack_from("<H", record, at + 20)[0]
        assert record[value + 64] == 8 and value + 66 + 16 < 510
        struct.pack_into("<Q", record, value, extend)
        record[value + 66:value + 82] = "$UsnJrnl".encode("utf-16-le")
        f.seek(mft + 1024 * entry)
        f.write(record)


def trewint_rows(program, folder, ini):
    with open(os.path.join(folder, "trewint.ini"), "w") as f:
        f.write(ini)
    done = subprocess.run([program], cwd=folder, capture_output=True, text=True)
    if done.returncode != 0:
        sys.exit("trewint failed: " + done.stderr)
    with open(os.path.join(folder, "console.txt"), "w") as f:
        f.write(done.stdout)
    with open(os.path.join(folder, "journal.csv"), newline="", encoding="utf-8") as f:
        return list(csv.DictReader(f))


def usnjls_rows(image, entry):
    """(entry, seq, parent entry, parent seq, usn, time text, reasons,
    attributes, name) of each record usnjls -m lists."""
    rows = []
    for line in run("usnjls", "-m", image, str(entry)).stdout.decode().splitlines():
        f = line.split("|", 10)
        e, s = f[2].split("-")
        pe, ps = f[3].split("-")
        # Seconds since 1970 and nanoseconds, the latter without leading
        # zeros.
        sec, nanoseconds = f[5].split(".")
        when = datetime.datetime(1970, 1, 1) + datetime.timedelta(seconds=int(sec))
        fraction = "%09d" % int(nanoseconds)
        rows.append((e, s, pe, ps, f[4], when.strftime("%Y-%m-%d %H:%M:%S.") + fraction[:7],
                     int(f[6]), int(f[9]), f[10]))
    return rows


def make_volume(work):
    """A volume image in `work` with the journal; returns (image, the inode
    of the journal's copy as unnamed data, the folders' references)."""
    image = os.path.join(work, "volume.img")
    mount = os.path.join(work, "mnt")
    os.makedirs(mount, exist_ok=True)
    with open(image, "wb") as f:
        f.truncate(16 << 20)
    run("mkntfs", "-F", "-q", "-f", image)
    run("ntfs-3g", "-o", "streams_interface=windows", image, mount)
    try:
        os.makedirs(os.path.join(mount, "Users", "bob", "Documents"))
        open(os.path.join(mount, "UsnJrnlX"), "wb").close()
    finally:
        run("umount", mount)
    folders = [journal.reference(e, sequence_of(image, e)) for e in
               (entry_of(image, "Users/bob"), entry_of(image, "Users/bob/Documents"), 5)]
    data = journal_bytes(folders)
    run("ntfs-3g", "-o", "streams_interface=windows", image, mount)
    try:
        for name in ("UsnJrnlX:$J", "journal copy.bin"):
            with open(os.path.join(mount, name), "wb") as f:
                f.seek(1 << 20)
                f.write(data)
    finally:
        run("umount", mount)
    os.rmdir(mount)
    jrnl = entry_of(image, "UsnJrnlX")
    copy = entry_of(image, "journal copy.bin")
    patch_name(image, jrnl, journal.reference(11, sequence_of(image, 11)))
    return image, copy, folders


def check(program, work, image, copy, folders):
    """Runs trewint on the volume and on the copies; returns the rows of
    its journal file from the volume and the failures found."""
    from_volume = os.path.join(work, "from volume")
    from_copies = os.path.join(work, "from copies")
    for d in (from_volume, from_copies):
        os.makedirs(d, exist_ok=True)
    rows = trewint_rows(program, from_volume,
                        f"[Paths]\nmft_file = {image}\nlisting_file = l.csv\n"
                        "journal_file = journal.csv\n")
    with open(os.path.join(from_copies, "MFT.bin"), "wb") as f:
        f.write(run("icat", image, "0").stdout)
    with open(os.path.join(from_copies, "J.bin"), "wb") as f:
        f.write(run("icat", image, str(copy)).stdout)
    copied = trewint_rows(program, from_copies,
                          "[Paths]\nmft_file = MFT.bin\nlisting_file = l.csv\n"
                          "usn_journal_file = J.bin\njournal_file = journal.csv\n")
    failures = []
    if rows != copied:
        failures.append("the rows from the volume differ from those of the copies")
    versions = {r["MajorVersion"] for r in rows}
    if versions != {"2", "3"}:
        failures.append(f"versions {versions}")
    ours = [(r["EntryNumber"], r["SequenceNumber"], r["ParentEntryNumber"],
             r["ParentSequenceNumber"], r["UpdateSequenceNumber"], r["UpdateTimestamp"],
             bits(r["UpdateReasons"], REASONS), bits(r["FileAttributes"], ATTRIBUTES),
             r["Name"]) for r in rows if r["MajorVersion"] == "2"]
    theirs = usnjls_rows(image, copy)
    if ours != theirs:
        for i, (a, b) in enumerate(zip(ours, theirs)):
            if a != b:
                failures.append(f"row {i}: trewint {a}, usnjls {b}")
                break
        failures.append(f"{len(ours)} version 2 rows, usnjls {len(theirs)}")
    paths = {(r["ParentEntryNumber"], r["ParentSequenceNumber"]): r["ParentPath"]
             for r in rows}
    expect = {folders[0]: ".\\Users\\bob", folders[1]: ".\\Users\\bob\\Documents",
              folders[2]: ".", journal.reference(700, 3):
              ".\\Users\\bob\\Documents\\Tern Project"}
    for ref, path in expect.items():
        key = (str(ref & 0xFFFFFFFFFFFF), str(ref >> 48))
        if paths.get(key) != path:
            failures.append(f"ParentPath of {key}: {paths.get(key)!r}, not {path!r}")
    failures += listing_failures(image, from_volume, from_copies)
    # The reference reading of the journal, which gives the listing's
    # journal rows, against usnjls too.
    data = open(os.path.join(from_copies, "J.bin"), "rb").read()
    records = reference_listing.usn_records(data, [(0, len(data))])[0]
    read = [(str(r.file[0]), str(r.file[1]), str(r.parent[0]), str(r.parent[1]), r.usn,
             reference_listing.when(r.time), r.reasons, r.attributes,
             reference_listing.utf16(r.name)) for r in records if r.major == 2]
    if read != [t[:4] + (int(t[4]),) + t[5:] for t in theirs]:
        failures.append(f"the reference reading's {len(read)} version 2 records differ from "
                        f"the {len(theirs)} usnjls lists")
    print(f"{len(rows)} rows, {len(theirs)} version 2 records listed by usnjls")
    return rows, failures


def listing_failures(image, from_volume, from_copies):
    """trewint's listings and console lines of the two runs against the
    reference reading."""
    def read(*path):
        with open(os.path.join(*path), "rb") as f:
            return f.read()
    mft = read(from_copies, "MFT.bin")
    volume = reference_listing.Volume(read(image))
    failures = []
    for folder, ref in ((from_volume, reference_listing.Listing(mft, volume)),
                        (from_copies, reference_listing.Listing(
                            mft, usn_journal=read(from_copies, "J.bin")))):
        want = ([f"Read {ref.slots} MFT records, {ref.damaged} damaged."] + ref.console()
                + [f"Listing of {len(ref.rows)} rows written to l.csv"])
        lines = read(folder, "console.txt").decode().splitlines()
        if lines[-len(want):] != want:
            failures.append(f"{os.path.basename(folder)}: printed {lines!r}, expected {want!r} "
                            "after the volume line")
        ours, theirs = read(folder, "l.csv").splitlines(), ref.text().splitlines()
        if ours != theirs:
            at = next((i for i, (a, b) in enumerate(zip(ours, theirs)) if a != b),
                      min(len(ours), len(theirs)))
            failures.append(f"{os.path.basename(folder)}: the listing differs from the "
                            f"reference reading ({len(ours)} and {len(theirs)} lines), first at "
                            f"line {at + 1}: {ours[at:at + 1]!r}, {theirs[at:at + 1]!r}")
    return failures


def missing_tools():
    """Why the volume cannot be made here, or None."""
    for tool in ("mkntfs", "ntfs-3g", "usnjls", "istat", "ifind", "icat"):
        if not shutil.which(tool):
            return f"{tool} is not installed (tools/install-deps.sh installs it)"
    if os.geteuid() != 0 or not os.path.exists("/dev/fuse"):
        return "mounting through FUSE needs root and /dev/fuse"
    return None


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--trewint", required=True)
    parser.add_argument("--keep")
    args = parser.parse_args()
    why = missing_tools()
    if why:
        print("SKIP: " + why)
        return SKIP
    work = args.keep or tempfile.mkdtemp(prefix="trewint_journal_")
    os.makedirs(work, exist_ok=True)
    try:
        image, copy, folders = make_volume(work)
        _, failures = check(os.path.abspath(args.trewint), work, image, copy, folders)
        for f in failures:
            print("FAIL:", f)
        return 1 if failures else 0
    finally:
        if not args.keep:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
