#!/usr/bin/env python3
"""Writes trewint's end-to-end case folders from the committed $MFT of a real
volume (tests/ntfs/fixture/MFT.bin):

    make_trewint_cases.py [--out tests/e2e/trewint]

Damaged copies are made deterministically (fixed records, a seeded random
generator), and every expected listing and record count comes from the
plain reference reading in tests/ntfs/reference_listing.py, not from
trewint.  Run it again after the fixture changes; the output is the same
for the same fixture.
"""
import argparse
import json
import os
import random
import shutil
import struct
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "ntfs"))
import reference_listing  # noqa: E402

RECORD = 1024
INI = "[Paths]\nmft_file = MFT_C.bin\nlisting_file = MFT_C.csv\n"


def record_of(mft, name):
    """The entry number of the first in-use record holding this name."""
    _, _, rows = reference_listing.listing(bytes(mft))
    return next(int(r[0]) for r in rows if r[7] == name)


def attribute_offsets(mft, entry):
    """(offset, type) of each attribute of a record, in the raw bytes."""
    base = entry * RECORD
    off = struct.unpack_from("<H", mft, base + 20)[0]
    out = []
    while struct.unpack_from("<I", mft, base + off)[0] != 0xFFFFFFFF:
        out.append((base + off, struct.unpack_from("<I", mft, base + off)[0]))
        off += struct.unpack_from("<I", mft, base + off + 4)[0]
    return out


def damage_records(mft):
    """One record each: a fixup that does not match, a bad signature (on a
    folder, so its files' paths cannot be resolved), an attribute longer
    than the record, a $FILE_NAME shorter than its name, an
    $STANDARD_INFORMATION of 24 bytes, no end marker, an update sequence
    count for 4096-byte records."""
    m = bytearray(mft)
    m[record_of(m, "letter.docx") * RECORD + 510] ^= 0xFF
    m[record_of(m, "2019") * RECORD:record_of(m, "2019") * RECORD + 4] = b"FILX"
    off, _ = attribute_offsets(m, record_of(m, "noext"))[1]
    struct.pack_into("<I", m, off + 4, 4000)
    e = record_of(m, "semi;colon.txt")
    off = next(o for o, t in attribute_offsets(m, e) if t == 0x30)
    value = off + struct.unpack_from("<H", m, off + 20)[0]
    struct.pack_into("<I", m, off + 16, 66 + 2 * m[value + 64] - 2)
    e = record_of(m, ".hidden")
    off = next(o for o, t in attribute_offsets(m, e) if t == 0x10)
    struct.pack_into("<I", m, off + 16, 24)
    e = record_of(m, "two.dots.tar.bz2")
    offs = attribute_offsets(m, e)
    end = offs[-1][0] + struct.unpack_from("<I", m, offs[-1][0] + 4)[0]
    assert end + 24 <= e * RECORD + 510
    # In place of the end marker, an empty attribute that runs to the end
    # of the record: nothing follows it.
    m[end:end + 24] = struct.pack("<IIBBHHHIHBB", 0x40, (e + 1) * RECORD - end, 0, 0, 0, 0, 9, 0, 24, 0, 0)
    e = record_of(m, "tool.dll")
    struct.pack_into("<H", m, e * RECORD + 6, 9)
    return bytes(m)


def flip_bytes(mft, seed=2026, count=80):
    """Random bytes of the records after the system files, flipped."""
    rnd = random.Random(seed)
    m = bytearray(mft)
    for _ in range(count):
        i = rnd.randrange(64 * RECORD, len(m))
        m[i] ^= 1 << rnd.randrange(8)
    return bytes(m)


def listing_case(out, name, mft, note):
    got = reference_listing.Listing(mft)
    case = {"expect": {
        "status": 0,
        "stdout": [f"Read {got.slots} MFT records, {got.damaged} damaged.", *got.console(),
                   f"Listing of {len(got.rows)} rows written to MFT_C.csv"],
        "outputs": {"MFT_C.csv": "MFT_C.csv"},
    }}
    write_case(out, name, case, {"MFT_C.bin": mft}, {"MFT_C.csv": got.text()}, note)
    return got.slots, got.damaged, len(got.rows)


def failure_case(out, name, inputs, stderr, make_folders=(), ini=INI, note=""):
    case = {"expect": {"status": "failure", "stdout": [], "stderr_contains": stderr,
                       "absent": ["MFT_C.csv"]}}
    if make_folders:
        case["dirs"] = list(make_folders)
    write_case(out, name, case, inputs, {}, note, ini)


def write_case(out, name, case, inputs, expected, note, ini=INI):
    folder = os.path.join(out, name)
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    if ini is not None:
        with open(os.path.join(folder, "trewint.ini"), "w", encoding="utf-8", newline="\n") as f:
            f.write(ini)
    for fname, data in inputs.items():
        with open(os.path.join(folder, fname), "wb") as f:
            f.write(data)
    if expected:
        os.makedirs(os.path.join(folder, "expected"))
        for fname, data in expected.items():
            with open(os.path.join(folder, "expected", fname), "wb") as f:
                f.write(data)
    if note:
        case = {"description": " ".join(note.split()), **case}
    with open(os.path.join(folder, "case.json"), "w", encoding="utf-8") as f:
        json.dump(case, f, indent=2, ensure_ascii=False)
        f.write("\n")


def zone_cases(out):
    """Rewrites the expectations of zone_identifier_body_file from its
    committed $MFT (its body file, checked against fls -m when the case was
    made, stays), and pennowick's zone_identifier_host, whose input is that
    listing: its hit is the line of the Zone.Identifier stream, with the
    keyword's context as pennowick cuts it."""
    folder = os.path.join(out, "zone_identifier_body_file")
    with open(os.path.join(folder, "MFT_C.bin"), "rb") as f:
        got = reference_listing.Listing(f.read())
    with open(os.path.join(folder, "case.json"), encoding="utf-8") as f:
        case = json.load(f)
    body = case["expect"]["stdout"][-1]
    case["expect"]["stdout"] = [f"Read {got.slots} MFT records, {got.damaged} damaged.",
                                *got.console(),
                                f"Listing of {len(got.rows)} rows written to MFT_C.csv", body]
    with open(os.path.join(folder, "case.json"), "w", encoding="utf-8") as f:
        json.dump(case, f, indent=2, ensure_ascii=False)
        f.write("\n")
    text = got.text()
    with open(os.path.join(folder, "expected", "MFT_C.csv"), "wb") as f:
        f.write(text)
    host = os.path.join(os.path.dirname(out), "pennowick", "zone_identifier_host")
    with open(os.path.join(host, "mft.csv"), "wb") as f:
        f.write(text)
    keyword, context = "cdn.example-share.net", 30
    lines = text.decode("utf-8").split("\n")
    number = next(i for i, line in enumerate(lines) if keyword in line)
    at = lines[number].index(keyword)
    snippet = lines[number][max(0, at - context):at + len(keyword) + context].strip()
    with open(os.path.join(host, "expected", "hits.txt"), "w", encoding="utf-8",
              newline="\n") as f:
        f.write(f"Line {number + 1}: ...{snippet}...\n")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--fixture", default=os.path.join(ROOT, "tests", "ntfs", "fixture", "MFT.bin"))
    ap.add_argument("--out", default=os.path.join(ROOT, "tests", "e2e", "trewint"))
    args = ap.parse_args()
    with open(args.fixture, "rb") as f:
        mft = f.read()
    os.makedirs(args.out, exist_ok=True)
    out = args.out

    print("real volume", listing_case(out, "real_volume", mft,
                                      "The $MFT of a volume made by mkntfs and filled through ntfs-3g."))
    print("damaged records", listing_case(
        out, "damaged_records", damage_records(mft),
        damage_records.__doc__ + " The names of the damaged records of letter.docx and "
        "tool.dll come back from their folders' $INDEX_ROOT ($I30), with their paths, sizes "
        "and $FILE_NAME times."))
    print("truncated", listing_case(out, "truncated_last_record", mft[:-300],
                                    "The last record cut short: it is not a whole slot, so it is not counted."))
    print("flipped", listing_case(out, "random_byte_flips", flip_bytes(mft),
                                  "80 bits flipped at random (seeded) in the records after the system files."))
    zone_cases(out)
    case = {"expect": {"status": 0, "stdout": ["MFT file not found: MFT_C.bin"], "absent": ["MFT_C.csv"]}}
    write_case(out, "mft_file_missing", case, {}, {}, "")
    failure_case(out, "mft_file_is_a_folder", {}, ["MFT_C.bin"], make_folders=["MFT_C.bin"])
    with open(os.path.join(ROOT, "examples", "mft_listing.csv"), "rb") as f:
        text = b"".join(f.readlines()[:40])
    failure_case(out, "text_listing_given", {"MFT_C.bin": text}, ["not an MFT"],
                 note="A CSV listing given where the raw MFT belongs.")
    failure_case(out, "shorter_than_a_record", {"MFT_C.bin": mft[:700]}, ["not an MFT"])
    broken0 = bytearray(mft)
    broken0[510] ^= 0x55
    failure_case(out, "record_0_damaged", {"MFT_C.bin": bytes(broken0)}, ["not an MFT"],
                 note="Record 0 with a fixup that does not match.")
    failure_case(out, "listing_cannot_be_written", {"MFT_C.bin": mft}, ["no such folder"],
                 ini="[Paths]\nmft_file = MFT_C.bin\nlisting_file = no such folder/MFT_C.csv\n")
    failure_case(out, "key_given_twice", {"MFT_C.bin": mft},
                 ["trewint.ini:4: key 'mft_file' given twice in section 'Paths'"],
                 ini=INI + "mft_file = other.bin\n")
    failure_case(out, "listing_file_missing", {"MFT_C.bin": mft}, ["key 'listing_file' is missing"],
                 ini="[Paths]\nmft_file = MFT_C.bin\n")
    failure_case(out, "no_config", {"MFT_C.bin": mft}, ["section 'Paths' is missing"], ini=None)
    return 0


if __name__ == "__main__":
    sys.exit(main())
