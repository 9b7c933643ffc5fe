#!/usr/bin/env python3
"""Writes trewint's end-to-end cases that read an EWF (E01) image, so that
they run on both builds (under Wine too): ewfacquire's compressed E01 of
the small volume of the volume_image case, and the same E01 with one byte
altered in the chunk that holds the MFT's first records.

    make_trewint_ewf_cases.py [--out tests/e2e/trewint]
                              [--boot-chunk-only | --expectations-only]

The sound case, and the same E01 listed without an MFT copy, expect what
the volume_image case expects of the raw volume (its listing and copy came
from outside trewint).  The damaged case expects what the reference
reading (tests/ntfs/reference_listing.py) makes of icat's copy of the
$MFT of the raw volume with that chunk's bytes replaced by the EWF
reader's filler, and of that volume's INDX blocks.  A third case alters
chunk 0, which holds the boot sector: the run stops and names the chunk.
Run again after make_trewint_image_cases.py has remade the volume;
--boot-chunk-only remakes just that case, from the committed sound E01,
and --expectations-only rewrites what the three listed cases must give,
leaving their E01s as they are.
"""
import argparse
import hashlib
import json
import lzma
import os
import shutil
import struct
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "ntfs"))
sys.path.insert(0, os.path.join(ROOT, "tools"))
import reference_listing  # noqa: E402
from trewint_case_folder import write_expectations  # noqa: E402
CHUNK = 32768
COPY = "MFT copy.bin"
INI = f"[Paths]\nmft_file = volume.E01\nlisting_file = MFT_C.csv\nmft_copy = {COPY}\n"


def chunk_places(segments):
    """{chunk number: (segment, offset, stored, compressed)}, read from the
    tables as the format lays them out (the table, not its copy)."""
    places, number = {}, 0
    for path in segments:
        data = open(path, "rb").read()
        at, sectors_end = 13, None
        while True:
            kind, following, size = struct.unpack_from("<16sQQ", data, at)
            kind = kind.rstrip(b"\0")
            if kind in (b"next", b"done"):
                break
            if kind == b"sectors":
                sectors_end = at + size
            if kind == b"table":
                count, _, base = struct.unpack_from("<IIQ", data, at + 76)
                entries = struct.unpack_from(f"<{count}I", data, at + 100)
                starts = [base + (e & 0x7FFFFFFF) for e in entries] + [sectors_end]
                for i, e in enumerate(entries):
                    places[number] = (path, starts[i], starts[i + 1] - starts[i], e >> 31)
                    number += 1
            at = following
    return places


def write_e01(folder, e01, ini=INI):
    """The case's E01 and settings; what it must give is written apart."""
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    with open(e01, "rb") as f, lzma.open(os.path.join(folder, "volume.E01.xz"), "wb",
                                         preset=9) as out:
        out.write(f.read())
    with open(os.path.join(folder, "trewint.ini"), "w") as f:
        f.write(ini)


def expectations(out, e01, work):
    """What ewf_volume, ewf_volume_listing_alone and ewf_volume_chunk_damaged
    must give, from the raw volume of volume_image and the E01 `e01` of it
    (whose chunk table says where the damaged case's altered chunk lies)."""
    source = os.path.join(out, "volume_image")
    raw = os.path.join(work, "volume.img")
    with lzma.open(os.path.join(source, "volume.img.xz")) as f:
        open(raw, "wb").write(f.read())
    expected = json.load(open(os.path.join(source, "case.json")))["expect"]["stdout"]
    stdout = [expected[0].replace("volume.img", "volume.E01"), expected[1],
              "EWF chunks that failed their check: 0.", *expected[2:]]
    listing = open(os.path.join(source, "expected", "MFT_C.csv"), "rb").read()
    copy = lzma.open(os.path.join(source, "expected", "MFT.bin.xz")).read()
    outputs = {"MFT_C.csv": listing, "MFT.bin.xz": lzma.compress(copy, preset=9)}

    def expect(lines, copied=True):
        e = {"status": 0, "stdout": lines, "outputs": {"MFT_C.csv": "MFT_C.csv"}}
        if copied:
            e["bytes"] = {COPY: "MFT.bin.xz"}
        e["unchanged"] = ["volume.E01"]
        return e

    write_expectations(out, "ewf_volume",
                       "ewfacquire's compressed E01 of the volume of volume_image: listed and "
                       "copied as that raw volume, no chunk failing its check.",
                       expect(stdout), outputs)
    write_expectations(out, "ewf_volume_listing_alone",
                       "The E01 of ewf_volume listed without an MFT copy: the second reading "
                       "of the MFT comes from a scratch file, and the listing is the one with "
                       "the copy.", expect(stdout[:-1], copied=False),
                       {"MFT_C.csv": listing})

    # The chunk with MFT record 16 on: one byte of its zlib data altered
    # (in the committed E01), read as the reader's filler.
    raw_bytes = bytearray(open(raw, "rb").read())
    chunk = raw_bytes.find(copy[16 * 1024:17 * 1024]) // CHUNK
    raw_bytes[chunk * CHUNK:(chunk + 1) * CHUNK] = b"BAAD" * (CHUNK // 4)
    doctored = os.path.join(work, "doctored.img")
    open(doctored, "wb").write(raw_bytes)
    mft = subprocess.run(["icat", doctored, "0"], capture_output=True, check=True).stdout
    got = reference_listing.Listing(mft, reference_listing.Volume(bytes(raw_bytes)))
    lines = [stdout[0], f"Read {got.slots} MFT records, {got.damaged} damaged.",
             f"EWF chunks that failed their check: 1 (chunk {chunk} in volume.E01); "
             "the records in them count as damaged.", *got.console(),
             f"Listing of {len(got.rows)} rows written to MFT_C.csv",
             f"MFT copy of {len(mft)} bytes written to {COPY}, "
             f"SHA-256 {hashlib.sha256(mft).hexdigest()}"]
    write_expectations(out, "ewf_volume_chunk_damaged",
                       f"The E01 of ewf_volume with a byte of chunk {chunk}, which holds MFT "
                       "records, altered: the chunk is named, its records count as damaged, "
                       "the rest is listed as from the raw volume with that chunk unreadable; "
                       "names of the damaged records come back from their folders' indexes.",
                       expect(lines), {"MFT_C.csv": got.text(),
                                       "MFT.bin.xz": lzma.compress(mft, preset=9)})
    return chunk


def boot_chunk_case(out, e01):
    """The E01 `e01` with a byte of chunk 0 altered: no boot sector can be
    read, and the error names the chunk rather than the missing sector."""
    _, offset, stored, _ = chunk_places([e01])[0]
    data = bytearray(open(e01, "rb").read())
    data[offset + stored // 2] ^= 0x01
    folder = os.path.join(out, "ewf_boot_chunk_damaged")
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    with lzma.open(os.path.join(folder, "volume.E01.xz"), "wb", preset=9) as f:
        f.write(bytes(data))
    with open(os.path.join(folder, "trewint.ini"), "w") as f:
        f.write(INI)
    case = {"description": "The E01 of ewf_volume with a byte of chunk 0, which holds the "
                           "boot sector, altered: the run stops, naming the chunk, and "
                           "writes nothing.",
            "expect": {"status": 1, "stdout": [],
                       "stderr_contains": ["'volume.E01': EWF chunk 0 (in volume.E01), which "
                                           "holds the start of the image, failed its check"],
                       "unchanged": ["volume.E01"], "absent": ["MFT_C.csv", COPY]}}
    with open(os.path.join(folder, "case.json"), "w") as f:
        json.dump(case, f, indent=2, ensure_ascii=False)
        f.write("\n")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--out", default=os.path.join(ROOT, "tests", "e2e", "trewint"))
    only = ap.add_mutually_exclusive_group()
    only.add_argument("--boot-chunk-only", action="store_true")
    only.add_argument("--expectations-only", action="store_true")
    args = ap.parse_args()
    with tempfile.TemporaryDirectory(prefix="ewf-cases-") as work:
        e01 = os.path.join(work, "volume.E01")
        if args.boot_chunk_only or args.expectations_only:
            with lzma.open(os.path.join(args.out, "ewf_volume", "volume.E01.xz")) as f:
                open(e01, "wb").write(f.read())
            if args.boot_chunk_only:
                boot_chunk_case(args.out, e01)
            else:
                expectations(args.out, e01, work)
            return
        raw = os.path.join(work, "raw.img")
        with lzma.open(os.path.join(args.out, "volume_image", "volume.img.xz")) as f:
            open(raw, "wb").write(f.read())
        subprocess.run(["ewfacquire", "-u", "-q", "-t", os.path.join(work, "volume"), "-f",
                        "encase6", "-c", "best", raw], check=True, capture_output=True)
        write_e01(os.path.join(args.out, "ewf_volume"), e01)
        write_e01(os.path.join(args.out, "ewf_volume_listing_alone"), e01,
                  INI.replace(f"mft_copy = {COPY}\n", ""))
        chunk = expectations(args.out, e01, work)
        _, offset, stored, _ = chunk_places([e01])[chunk]
        data = bytearray(open(e01, "rb").read())
        data[offset + stored // 2] ^= 0x01
        damaged = os.path.join(work, "damaged.E01")
        open(damaged, "wb").write(data)
        write_e01(os.path.join(args.out, "ewf_volume_chunk_damaged"), damaged)
        expectations(args.out, e01, work)
        boot_chunk_case(args.out, e01)


if __name__ == "__main__":
    main()
