#!/usr/bin/env python3
"""Writes the end-to-end cases of a deleted file whose MFT record another
file has taken since, through the whole chain: trewint lists the volume,
and pennowick finds the deleted file's name in that listing.

    make_reused_record_cases.py [--out tests/e2e] [--keep DIR]

Also writes trewint's case deleted_folder_index: a folder deleted with its
files, whose records others took while the folder's stayed free.

The volume (mkntfs, ntfs-3g; root and FUSE) holds Clients\\Harwick, where
"Kestrel merger draft.docx" is made first and 160 files after it, so that
its folder's index grows into INDX blocks whose splits leave copies of its
entry behind; then most of the folder is deleted, the draft with it, and
one new file in Clients\\Other takes the draft's freed record.  The MFT no
longer names the draft anywhere.  A change journal is written in as
tests/ntfs/run_journal.py writes one ($J of a file renamed into
$Extend\\$UsnJrnl): the draft made under an earlier name, renamed, written
and deleted, a file deleted whose record is free but still named, the new
file made in the reused record, and a range record.

Checked with sleuthkit before anything is written: fls lists the draft's
name at its old record in Clients\\Harwick (read from a free INDX block),
istat shows that record holding the new file with a higher sequence
number, and usnjls lists the journal's records of the draft.  The
listing's expectation comes from tests/ntfs/reference_listing.py (icat's
copy of the $MFT, the volume's INDX blocks and its $J), and pennowick's
hits are cut from that listing as pennowick cuts them.  Each run makes a
new volume, so both cases are rewritten together.
"""
import argparse
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "ntfs"))
sys.path.insert(0, os.path.join(ROOT, "tools"))
import reference_listing  # noqa: E402
import run_journal  # noqa: E402
from run_images import mft_layout  # noqa: E402
from run_journal import entry_of, journal, run, sequence_of  # noqa: E402
from trewint_case_folder import write_case  # noqa: E402

DRAFT = "Kestrel merger draft.docx"
EARLIER = "Project Kestrel terms.docx"
FOLDER = "Clients/Harwick"
KEYWORD = "kestrel"
CONTEXT = 60


def mounted(image, mount, step):
    run("ntfs-3g", "-o", "streams_interface=windows", image, mount)
    try:
        step(mount)
    finally:
        run("umount", mount)


def touch(path, data=b"x"):
    with open(path, "wb") as f:
        f.write(data)


def fill(m):
    os.makedirs(os.path.join(m, "Clients", "Harwick"))
    os.makedirs(os.path.join(m, "Clients", "Other"))
    touch(os.path.join(m, "UsnJrnlX"), b"")
    touch(os.path.join(m, "journal copy.bin"), b"")
    h = os.path.join(m, "Clients", "Harwick")
    touch(os.path.join(h, DRAFT), b"terms of the merger\n")
    for i in range(60):
        touch(os.path.join(h, f"board pack {i:02d} for the quarterly meeting.pdf"))
    for i in range(100):
        touch(os.path.join(h, f"site visit {i:02d} photographs and notes.jpg"))


def delete(m):
    h = os.path.join(m, "Clients", "Harwick")
    for i in range(100):
        os.remove(os.path.join(h, f"site visit {i:02d} photographs and notes.jpg"))
    for i in range(10, 60):
        os.remove(os.path.join(h, f"board pack {i:02d} for the quarterly meeting.pdf"))
    os.remove(os.path.join(h, DRAFT))


def journal_bytes(start, end, draft, folder, other, reused, gone):
    """Pages of $J: the draft made as EARLIER, renamed to DRAFT, written and
    deleted; a site visit file made and deleted (its record is free, its
    name still in it); the new file made in the draft's record; a range
    record of the draft; and an empty page between.  Their times are spread
    from `start`, when the folder was made, to `end`, when the new file
    was."""
    records = []
    for major, ref, parent, reasons, attributes, name in (
            (2, folder, journal.reference(*other["clients"]), 0x80000100, 0x10, "Harwick"),
            (2, draft, folder, 0x00000100, 0x20, EARLIER),
            (2, draft, folder, 0x80000100, 0x20, EARLIER),
            (2, draft, folder, 0x00001000, 0x20, EARLIER),
            (3, draft, folder, 0x00002000, 0x20, DRAFT),
            (3, draft, folder, 0x80002000, 0x20, DRAFT),
            (2, draft, folder, 0x00000002, 0x20, DRAFT),
            (2, draft, folder, 0x80000002, 0x20, DRAFT),
            (2, gone[0], folder, 0x80000100, 0x20, gone[1]),
            (2, gone[0], folder, 0x80000200, 0x20, gone[1]),
            (2, draft, folder, 0x80000200, 0x20, DRAFT),
            (2, reused[0], journal.reference(*other["other"]), 0x80000100, 0x20, reused[1])):
        records.append([major, ref, parent, 0, reasons, attributes, name])
    for i, r in enumerate(records):
        r[3] = start + (end - start) * i // (len(records) - 1)
    out = bytearray()
    usn = 1 << 20

    def page(items):
        nonlocal out, usn
        data = bytearray()
        for item in items:
            if item == "range":
                rec = journal.range_record(draft, usn + len(data), 2)
            else:
                major, ref, parent, when, reasons, attributes, name = item
                rec = journal.record(major, ref, parent, usn + len(data), when, reasons,
                                     attributes, name)
            data += rec
        assert len(data) <= journal.PAGE
        out += data + b"\0" * (journal.PAGE - len(data))
        usn += journal.PAGE

    page(records[:7] + ["range"])
    page([])
    page(records[7:])
    return bytes(out)


def make_volume(work):
    """The volume; returns (image, the journal copy's inode, facts)."""
    image = os.path.join(work, "volume.img")
    mount = os.path.join(work, "mnt")
    os.makedirs(mount)
    with open(image, "wb") as f:
        f.truncate(16 << 20)
    run("mkntfs", "-F", "-q", "-f", "-c", "4096", "-L", "EVIDENCE", image)
    mounted(image, mount, fill)
    draft = entry_of(image, f"{FOLDER}/{DRAFT}")
    draft_seq = sequence_of(image, draft)
    gone = entry_of(image, f"{FOLDER}/site visit 42 photographs and notes.jpg")
    mounted(image, mount, delete)
    # On a fresh mount ntfs-3g takes the lowest free record: the draft's,
    # made before the others.
    for i in range(1, 20):
        new = f"minutes {i:02d}.txt"
        mounted(image, mount, lambda m: touch(os.path.join(m, "Clients", "Other", new), b"m\n"))
        if entry_of(image, f"Clients/Other/{new}") == draft:
            break
    else:
        sys.exit(f"no new file took record {draft}")
    facts = {
        "draft": (draft, draft_seq), "reused": (draft, sequence_of(image, draft), new),
        "gone": (gone, sequence_of(image, gone)),
        "folder": (entry_of(image, FOLDER), sequence_of(image, entry_of(image, FOLDER))),
        "clients": (entry_of(image, "Clients"), sequence_of(image, entry_of(image, "Clients"))),
        "other": (entry_of(image, "Clients/Other"),
                  sequence_of(image, entry_of(image, "Clients/Other")))}
    mft = subprocess.run(["icat", image, "0"], capture_output=True, check=True).stdout
    records = reference_listing.read_mft(mft)[2]
    data = journal_bytes(records[facts["folder"][0]].si[0], records[draft].si[0],
                         journal.reference(*facts["draft"]),
                         journal.reference(*facts["folder"]),
                         facts, (journal.reference(*facts["reused"][:2]), new),
                         (journal.reference(*facts["gone"]),
                          "site visit 42 photographs and notes.jpg"))

    def put_journal(m):
        for name in ("UsnJrnlX:$J", "journal copy.bin"):
            with open(os.path.join(m, name), "wb") as f:
                f.seek(1 << 20)
                f.write(data)
    mounted(image, mount, put_journal)
    os.rmdir(mount)
    jrnl = entry_of(image, "UsnJrnlX")
    copy = entry_of(image, "journal copy.bin")
    run_journal.patch_name(image, jrnl, journal.reference(11, sequence_of(image, 11)))
    return image, copy, facts


def sleuthkit_checks(image, copy, facts):
    """What sleuthkit must show for the case to show anything."""
    problems = []
    draft, draft_seq = facts["draft"]
    folder = facts["folder"][0]
    lines = run("fls", image, str(folder)).stdout.decode().splitlines()
    if not any(re.match(rf"^\S+ {draft}(?:-\S+)?(?:\(realloc\))?:\t{re.escape(DRAFT)}$", line)
               for line in lines):
        problems.append(f"fls does not list {DRAFT} at record {draft} in {FOLDER}: {lines}")
    text = run("istat", image, str(draft)).stdout.decode()
    if facts["reused"][2] not in text or facts["reused"][1] == draft_seq:
        problems.append(f"istat {draft} does not show {facts['reused'][2]} with another "
                        f"sequence number than {draft_seq}")
    names = [(r[0], r[1], r[2], r[3], r[8]) for r in run_journal.usnjls_rows(image, copy)]
    for name in (EARLIER, DRAFT):
        if (str(draft), str(draft_seq), str(folder), str(facts["folder"][1]), name) not in names:
            problems.append(f"usnjls lists no record of {name} at {draft}-{draft_seq}")
    return problems


def make_folder_volume(work):
    """A volume where Clients\\Offshore was deleted with its files, whose
    records new files took while the folder's stayed free: the files were
    made in Clients\\Staging before the folder and moved into it, so that
    their records come before its record.  Returns (image, the folder's
    entry and sequence number before it was freed)."""
    image = os.path.join(work, "folder.img")
    mount = os.path.join(work, "mnt")
    os.makedirs(mount, exist_ok=True)
    with open(image, "wb") as f:
        f.truncate(16 << 20)
    run("mkntfs", "-F", "-q", "-f", "-c", "4096", "-L", "EVIDENCE", image)
    names = [f"offshore transfer {i:02d} to Valletta.xlsx" for i in range(30)]

    def fill(m):
        staging = os.path.join(m, "Clients", "Staging")
        os.makedirs(staging)
        for name in names:
            touch(os.path.join(staging, name), b"t\n")
        os.makedirs(os.path.join(m, "Clients", "Offshore"))
        for name in names:
            os.rename(os.path.join(staging, name), os.path.join(m, "Clients", "Offshore", name))
    mounted(image, mount, fill)
    folder = entry_of(image, "Clients/Offshore")
    ref = (folder, sequence_of(image, folder))
    mounted(image, mount, lambda m: shutil.rmtree(os.path.join(m, "Clients", "Offshore")))

    def reuse(m):
        for i in range(len(names)):
            touch(os.path.join(m, "Clients", f"new {i:02d}.txt"), b"n\n")
    mounted(image, mount, reuse)
    os.rmdir(mount)
    return image, ref


def folder_case(out, work):
    """The case deleted_folder_index, checked with sleuthkit first: istat
    shows the folder's record free, and fls lists, from its index, a name
    whose record another file holds now."""
    image, (folder, seq) = make_folder_volume(work)
    problems = []
    text = run("istat", image, str(folder)).stdout.decode()
    if "Not Allocated Directory" not in text:
        problems.append(f"istat {folder}: the folder's record is in use again")
    listed = [m.groups() for line in run("fls", image, str(folder)).stdout.decode().splitlines()
              for m in [re.match(r"^\S+ \* (\d+)(?:-\S+)?(?:\(realloc\))?:\t(.*)$", line)] if m]
    if not listed:
        problems.append(f"fls lists no name in the freed folder {folder}")
    mft = run("icat", image, "0").stdout
    with open(image, "rb") as f:
        volume = f.read()
    got = reference_listing.Listing(mft, reference_listing.Volume(volume))
    path = ".\\Clients\\Offshore"
    rows = [r for r in got.rows if r[-1] == "$I30 slack" and r[4:7] == [str(folder), str(seq), path]]
    for entry, name in listed:
        if not any(r[0] == entry and r[7] == name for r in rows):
            problems.append(f"fls lists {name} at {entry} in the freed folder, the listing not")
    if not any(r[-1] == "$I30 slack" and r[6] == ".\\Clients\\Staging" for r in got.rows):
        problems.append("no name left behind in Clients\\Staging is listed")
    if problems:
        sys.exit("\n".join(problems))
    write_case(
        os.path.join(out, "trewint"), "deleted_folder_index",
        "A volume (mkntfs, ntfs-3g) where .\\Clients\\Offshore was deleted with its 30 "
        "files, whose records new files took, while the folder's record stayed free: its "
        "index is read although the record is not in use, every entry of it counts as "
        "carved, the entries name the folder by the sequence number it had before it was "
        "freed, and their rows get its path ($I30 slack; fls lists the same name).  The "
        "files were moved there from .\\Clients\\Staging, whose INDX blocks still keep "
        "their names under that path.",
        "[Paths]\nmft_file = volume.img\nlisting_file = MFT_C.csv\n",
        {"volume.img": volume},
        {"status": 0,
         "stdout": [f"NTFS volume at byte 0 of volume.img: MFT of {len(mft)} bytes in "
                    f"{mft_layout(image)[0]} pieces, 4096 bytes a cluster.",
                    f"Read {got.slots} MFT records, {got.damaged} damaged.", *got.console(),
                    f"Listing of {len(got.rows)} rows written to MFT_C.csv"],
         "outputs": {"MFT_C.csv": "MFT_C.csv"}, "unchanged": ["volume.img"]},
        {"MFT_C.csv": got.text()})
    print(f"deleted_folder_index: {len(rows)} names from the freed folder, "
          f"{got.index_names} index names in all")


def hits(text, keyword, context):
    """pennowick's hits file of `text` for the one keyword: the line number
    and `context` characters each side of the first match, trimmed."""
    out = []
    for number, line in enumerate(text.split("\n")[:-1], 1):
        m = re.search(re.escape(keyword), line, re.IGNORECASE)
        if m:
            piece = line[max(0, m.start() - context):m.end() + context].strip()
            out.append(f"Line {number}: ...{piece}...\n")
    return "".join(out)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--out", default=os.path.join(ROOT, "tests", "e2e"))
    ap.add_argument("--keep")
    args = ap.parse_args()
    why = run_journal.missing_tools()
    if why:
        sys.exit(why)
    work = args.keep or tempfile.mkdtemp(prefix="reused_record_")
    os.makedirs(work, exist_ok=True)
    try:
        image, copy, facts = make_volume(work)
        problems = sleuthkit_checks(image, copy, facts)
        mft = run("icat", image, "0").stdout
        with open(image, "rb") as f:
            volume = f.read()
        got = reference_listing.Listing(mft, reference_listing.Volume(volume))
        listing = got.text()
        path = ".\\" + FOLDER.replace("/", "\\")
        draft, draft_seq = facts["draft"]
        for source in ("$I30 slack", "$UsnJrnl"):
            if not any(r[:2] == [str(draft), str(draft_seq)] and r[6] == path
                       and r[7] == DRAFT and r[-1] == source for r in got.rows):
                problems.append(f"the listing has no {source} row of {DRAFT} in {path}")
        if any(r[7] == DRAFT and r[-1] == "MFT" for r in got.rows):
            problems.append(f"an MFT row still names {DRAFT}")
        if problems:
            sys.exit("\n".join(problems))
        stdout = [f"NTFS volume at byte 0 of volume.img: MFT of {len(mft)} bytes in "
                  f"{mft_layout(image)[0]} pieces, 4096 bytes a cluster.",
                  f"Read {got.slots} MFT records, {got.damaged} damaged.", *got.console(),
                  f"Listing of {len(got.rows)} rows written to MFT_C.csv"]
        write_case(
            os.path.join(args.out, "trewint"), "deleted_file_record_reused",
            f"A volume (mkntfs, ntfs-3g) where {DRAFT} was deleted from {path} and its "
            f"record {draft} taken by {facts['reused'][2]} in .\\Clients\\Other: the MFT "
            "no longer names it, but the listing does, with its path, from the copies of "
            "its entry that the folder's INDX blocks keep ($I30 slack; fls lists it there "
            "too) and from the change journal ($UsnJrnl), whose records also give "
            f"its earlier name {EARLIER}; the journal's records of names the MFT still "
            "holds, the freed record's and the new file's among them, give no row.  The "
            "root's index still names UsnJrnlX, the file renamed into $Extend\\$UsnJrnl to "
            "give the volume its journal ($I30).",
            "[Paths]\nmft_file = volume.img\nlisting_file = MFT_C.csv\n",
            {"volume.img": volume},
            {"status": 0, "stdout": stdout, "outputs": {"MFT_C.csv": "MFT_C.csv"},
             "unchanged": ["volume.img"]},
            {"MFT_C.csv": listing})
        found = hits(listing.decode("utf-8"), KEYWORD, CONTEXT)
        folder = os.path.join(args.out, "pennowick", "deleted_name_found")
        shutil.rmtree(folder, ignore_errors=True)
        os.makedirs(os.path.join(folder, "expected"))
        with open(os.path.join(folder, "mft.csv"), "wb") as f:
            f.write(listing)
        with open(os.path.join(folder, "keywords.txt"), "w", newline="\n") as f:
            f.write(KEYWORD + "\n")
        with open(os.path.join(folder, "pennowick.ini"), "w", newline="\n") as f:
            f.write("[Paths]\nmft_file = mft.csv\nkeywords_file = keywords.txt\n"
                    f"hits_file = hits.txt\nhtml_file = report.html\n[Settings]\n"
                    f"context = {CONTEXT}\n")
        with open(os.path.join(folder, "expected", "hits.txt"), "w", encoding="utf-8",
                  newline="\n") as f:
            f.write(found)
        count = found.count("\n")
        case = {
            "description": "The listing trewint writes in its case deleted_file_record_reused "
                           f"(a copy of its expected listing): '{KEYWORD}' hits the deleted "
                           "file's names that only its folder's index and the change journal "
                           "keep, each line with its path and source, and nothing else.",
            "expect": {"status": 0,
                       "stdout": ["Loaded 1 keywords.",
                                  f"Found {count} hits. Results written to hits.txt",
                                  "HTML report generated: report.html"],
                       "outputs": {"hits.txt": "hits.txt"},
                       "report": {"page": "report.html", "hits": "hits.txt"}}}
        with open(os.path.join(folder, "case.json"), "w", encoding="utf-8") as f:
            json.dump(case, f, indent=2, ensure_ascii=False)
            f.write("\n")
        print(found, end="")
        print("\n".join(stdout))
        folder_case(args.out, work)
    finally:
        if not args.keep:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
