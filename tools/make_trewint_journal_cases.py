#!/usr/bin/env python3
"""Writes trewint's end-to-end cases of the change journal, committed
xz-compressed so that they run unchanged on both builds (under Wine too).

    make_trewint_journal_cases.py --trewint PATH [--out tests/e2e/trewint]
    make_trewint_journal_cases.py --expectations-only [--out tests/e2e/trewint]

The volume is made as tests/ntfs/run_journal.py makes it (mkntfs, ntfs-3g,
a journal written in and renamed into $Extend\\$UsnJrnl; root and FUSE),
and the checks of that test run on it first: every version 2 row of the
journal file equals what sleuthkit's usnjls lists, the rows read from the
raw $MFT with the $J copy equal those read from the volume, and the parent
paths are the expected ones, and both listings equal the reference
reading's.  The journal file of that checked run is the cases' journal
file; their listings (the journal's names the MFT does not hold among
them) and console lines come from the reference reading
(tests/ntfs/reference_listing.py) of the $MFT that icat copies, with the
volume's INDX blocks and its $J, or with the $J copy.  Each run makes a
new volume, so every case is rewritten together; --expectations-only
rewrites what the cases must give from their committed inputs and
journal files.
"""
import argparse
import json
import lzma
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "ntfs"))
import reference_listing  # noqa: E402
import run_journal  # noqa: E402
from run_images import mft_layout  # noqa: E402
from trewint_case_folder import write_case, write_expectations  # noqa: E402


def read(path):
    with open(path, "rb") as f:
        return f.read()


def damaged_journal(j):
    """The $J copy `j` with records that cannot be: a version 7 and, right
    after it, a length that is not a multiple of 8 (one damaged place); a
    name that runs past its record; 24 bytes of 0xFF over the end of one
    record and the start of the next; 8 bytes of 0xAB in the zeros that end
    a page, so that the reader, looking for a record again, goes through
    those zeros to the next page."""
    records = reference_listing.usn_records(j, [(0, len(j))])[0]
    d = bytearray(j)
    r = records[3].offset
    struct.pack_into("<H", d, r + 4, 7)
    r = records[4].offset
    struct.pack_into("<I", d, r, struct.unpack_from("<I", d, r)[0] + 4)
    r = records[50].offset
    length = struct.unpack_from("<I", d, r)[0]
    struct.pack_into("<H", d, r + (0x4A if records[50].major == 3 else 0x3A), length)
    r = records[100].offset
    d[r - 8:r + 16] = b"\xff" * 24
    last = max((x for x in records if x.offset // 4096 == 258), key=lambda x: x.offset)
    end = last.offset + struct.unpack_from("<I", d, last.offset)[0]
    assert not any(d[end:end + 8]) and end // 4096 == 258
    d[end:end + 8] = b"\xab" * 8
    return bytes(d)


def without_j(image, mft):
    """`image` and its $MFT copy `mft` with the name of the $DATA stream $J
    of $Extend\\$UsnJrnl changed to $K, and that file's entry number."""
    rows = reference_listing.Listing(mft).rows
    entry = next(int(r[0]) for r in rows if r[7] == "$UsnJrnl" and r[4] == "11")
    record = mft[entry * 1024:(entry + 1) * 1024]
    at = image.find(record)
    assert at >= 0 and image.find(record, at + 1) < 0
    name = record.find("$J".encode("utf-16-le"))
    assert name > 0 and record.find("$J".encode("utf-16-le"), name + 1) < 0
    broken, broken_mft = bytearray(image), bytearray(mft)
    broken[at + name + 2] = ord("K")
    broken_mft[entry * 1024 + name + 2] = ord("K")
    return bytes(broken), bytes(broken_mft), entry


def cases(out, image, mft, j, journal_csv, write):
    """The four cases of the volume image `image` (whose $MFT and $J copies
    are `mft` and `j`), written with `write`: write_case(out, name,
    description, ini, inputs, expect, expected, raw_inputs), or with the
    inputs left as they are."""
    volume = reference_listing.Volume(read(image))

    def expect(got, volume_line=()):
        return [*volume_line, f"Read {got.slots} MFT records, {got.damaged} damaged.",
                *got.console(), f"Listing of {len(got.rows)} rows written to MFT.csv"]

    on_volume = reference_listing.Listing(mft, volume)
    with_copy = reference_listing.Listing(mft, usn_journal=j)
    alone = reference_listing.Listing(mft)
    line = (f"NTFS volume at byte 0 of volume.img: MFT of {len(mft)} bytes in "
            f"{mft_layout(image)[0]} pieces, {volume.cluster} bytes a cluster.")
    write(
        out, "volume_with_journal",
        "A volume image (mkntfs, ntfs-3g) given a change journal in "
        "$Extend\\$UsnJrnl: $J sparse for its first MiB, records of "
        "versions 2, 3 and 4 and gaps to the end of a page, a folder "
        "that the journal alone names.  Its version 2 rows equal what "
        "usnjls lists; the journal file is written beside the listing, "
        "which lists the journal's names the MFT does not hold "
        "($UsnJrnl), with the paths the journal file gives their folders, "
        "and the old name the root's index still holds for the file "
        "renamed into $Extend ($I30).",
        "[Paths]\nmft_file = volume.img\nlisting_file = MFT.csv\n"
        "journal_file = Journal.csv\n", {"volume.img": read(image)},
        {"status": 0, "stdout": expect(on_volume, [line]),
         "outputs": {"MFT.csv": "MFT.csv", "Journal.csv": "Journal.csv"},
         "unchanged": ["volume.img"]},
        {"MFT.csv": on_volume.text(), "Journal.csv": journal_csv})
    write(
        out, "usn_journal_file_beside_a_raw_mft",
        "The same volume's $MFT and $UsnJrnl:$J, each copied out alone "
        "(icat): the journal file equals the one read from the volume; "
        "the $J copy's zeros where the stream was sparse are passed "
        "over.  The listing's journal rows are those read from the volume; "
        "without the volume, no INDX block is read.",
        "[Paths]\nmft_file = MFT.bin\nlisting_file = MFT.csv\n"
        "usn_journal_file = UsnJrnl_J.bin\njournal_file = Journal.csv\n",
        {"MFT.bin": mft, "UsnJrnl_J.bin": j},
        {"status": 0, "stdout": expect(with_copy),
         "outputs": {"MFT.csv": "MFT.csv", "Journal.csv": "Journal.csv"},
         "unchanged": ["MFT.bin", "UsnJrnl_J.bin"]},
        {"MFT.csv": with_copy.text(), "Journal.csv": journal_csv})
    damaged = reference_listing.Listing(mft, usn_journal=damaged_journal(j))
    write(
        out, "usn_journal_file_damaged",
        "The $J copy of usn_journal_file_beside_a_raw_mft with four places "
        "where no record can be: a version 7 and, right after it, a length "
        "that is not a multiple of 8 (one place); a name that runs past its "
        "record; 24 bytes of 0xFF over the end of one record (whose name "
        "takes them) and the start of the next; 8 bytes of 0xAB in the zeros "
        "that end a page, after which the reader goes through those zeros to "
        "the next page.  Four damaged places are counted, and every record "
        "that can be read gives its name.",
        "[Paths]\nmft_file = MFT.bin\nlisting_file = MFT.csv\n"
        "usn_journal_file = UsnJrnl_J.bin\n",
        {"MFT.bin": mft, "UsnJrnl_J.bin": damaged_journal(j)},
        {"status": 0, "stdout": expect(damaged),
         "outputs": {"MFT.csv": "MFT.csv"},
         "unchanged": ["MFT.bin", "UsnJrnl_J.bin"]},
        {"MFT.csv": damaged.text()})
    preferred = reference_listing.Listing(mft, volume, usn_journal=damaged_journal(j))
    write(
        out, "usn_journal_file_beside_a_volume",
        "The volume of volume_with_journal with usn_journal_file naming the damaged $J "
        "copy of usn_journal_file_damaged: the copy is read instead of the volume's own "
        "journal (its four damaged places counted, its names listed), while the folder "
        "indexes are read from the volume.",
        "[Paths]\nmft_file = volume.img\nlisting_file = MFT.csv\n"
        "usn_journal_file = UsnJrnl_J.bin\n",
        {"volume.img": read(image), "UsnJrnl_J.bin": damaged_journal(j)},
        {"status": 0, "stdout": expect(preferred, [line]),
         "outputs": {"MFT.csv": "MFT.csv"},
         "unchanged": ["volume.img", "UsnJrnl_J.bin"]},
        {"MFT.csv": preferred.text()})
    header = journal_csv.split(b"\n")[0] + b"\n"
    broken, broken_mft, entry = without_j(read(image), mft)
    why = (f"cannot read the change journal ($UsnJrnl, record {entry}): it has no $J "
           "stream")
    unread = reference_listing.Listing(broken_mft, reference_listing.Volume(broken))
    unread_lines = expect(unread, [line])
    unread_lines[2] = f"Change journal: not read: {why}."
    write(
        out, "journal_unreadable",
        "The volume of volume_with_journal with the name of $UsnJrnl's $J "
        "stream changed to $K, so the journal cannot be read: without "
        "journal_file the listing is written all the same, with the folder "
        "indexes' names and none of the journal's, and the console says why.",
        "[Paths]\nmft_file = volume.img\nlisting_file = MFT.csv\n", {"volume.img": broken},
        {"status": 0, "stdout": unread_lines, "outputs": {"MFT.csv": "MFT.csv"},
         "unchanged": ["volume.img"]},
        {"MFT.csv": unread.text()})
    write(
        out, "journal_unreadable_with_journal_file",
        "That volume with journal_file set: the journal file cannot be "
        "written, so the run stops with the reason and leaves no output.",
        "[Paths]\nmft_file = volume.img\nlisting_file = MFT.csv\n"
        "journal_file = Journal.csv\n", {"volume.img": broken},
        {"status": 1, "stdout": [line],
         "stderr": "trewint: " + re.escape(why),
         "absent": ["MFT.csv", "Journal.csv"], "unchanged": ["volume.img"]})
    write(
        out, "journal_of_a_raw_mft_alone",
        "A raw $MFT without usn_journal_file: there is no journal to "
        "read, the console says why, the journal file holds its header "
        "row alone and the listing no journal row.",
        "[Paths]\nmft_file = MFT.bin\nlisting_file = MFT.csv\n"
        "journal_file = Journal.csv\n",
        {"MFT.bin": mft},
        {"status": 0, "stdout": expect(alone),
         "outputs": {"MFT.csv": "MFT.csv", "Journal.csv": "Journal.csv"}},
        {"MFT.csv": alone.text(), "Journal.csv": header})


def committed(out, work):
    """cases() from the committed inputs and journal file, rewriting only
    what the cases must give."""
    def unpacked(case, name):
        path = os.path.join(work, name)
        with lzma.open(os.path.join(out, case, name + ".xz")) as f, open(path, "wb") as g:
            g.write(f.read())
        return path

    image = unpacked("volume_with_journal", "volume.img")
    mft = read(unpacked("usn_journal_file_beside_a_raw_mft", "MFT.bin"))
    j = read(unpacked("usn_journal_file_beside_a_raw_mft", "UsnJrnl_J.bin"))
    journal_csv = read(os.path.join(out, "volume_with_journal", "expected", "Journal.csv"))

    def expectations(out, name, description, ini, inputs, expect, expected=None):
        if name in ("usn_journal_file_damaged", "usn_journal_file_beside_a_volume",
                    "journal_unreadable", "journal_unreadable_with_journal_file"):
            # Made from the committed copies, so written whole.
            write_case(out, name, description, ini, inputs, expect, expected)
        else:
            write_expectations(out, name, description, expect, expected)
    cases(out, image, mft, j, journal_csv, expectations)


def main():
    parser = argparse.ArgumentParser()
    which = parser.add_mutually_exclusive_group(required=True)
    which.add_argument("--trewint")
    which.add_argument("--expectations-only", action="store_true")
    parser.add_argument("--out", default=os.path.join(ROOT, "tests", "e2e", "trewint"))
    args = parser.parse_args()
    if args.expectations_only:
        work = tempfile.mkdtemp(prefix="journal_cases_")
        try:
            committed(args.out, work)
        finally:
            shutil.rmtree(work, ignore_errors=True)
        return
    why = run_journal.missing_tools()
    if why:
        sys.exit(why)
    program = os.path.abspath(args.trewint)
    work = tempfile.mkdtemp(prefix="journal_cases_")
    try:
        image, copy, folders = run_journal.make_volume(work)
        _, failures = run_journal.check(program, work, image, copy, folders)
        if failures:
            sys.exit("\n".join(failures))
        from_volume = os.path.join(work, "from volume")
        from_copies = os.path.join(work, "from copies")
        journal_csv = read(os.path.join(from_volume, "journal.csv")).replace(b"\r\n", b"\n")
        mft = read(os.path.join(from_copies, "MFT.bin"))
        j = read(os.path.join(from_copies, "J.bin"))
        cases(args.out, image, mft, j, journal_csv, write_case)
        write_case(
            args.out, "journal_file_is_the_usn_journal_file",
            "journal_file names the $J copy that the run reads, spelled "
            "another way: the run stops before anything is opened for "
            "writing, and the copy is left as it was.",
            "[Paths]\nmft_file = MFT.bin\nlisting_file = MFT.csv\n"
            "usn_journal_file = UsnJrnl_J.bin\njournal_file = ./UsnJrnl_J.bin\n",
            {"MFT.bin": mft},
            {"status": "failure", "stdout": [],
             "stderr_contains": ["journal_file './UsnJrnl_J.bin' is the "
                                 "usn_journal_file 'UsnJrnl_J.bin', which the run "
                                 "reads; writing the journal file would destroy it"],
             "unchanged": ["UsnJrnl_J.bin"], "absent": ["MFT.csv"]},
            raw_inputs={"UsnJrnl_J.bin": b"\0" * 4096})
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
