#!/usr/bin/env python3
"""Writes trewint's end-to-end cases that read an EWF (E01) image, so that
they run on both builds (under Wine too): ewfacquire's compressed E01 of
the small volume of the volume_image case, and the same E01 with one byte
altered in the chunk that holds the MFT's first records.

    make_trewint_ewf_cases.py --trewint PATH [--out tests/e2e/trewint]

The sound case expects what the volume_image case expects of the raw
volume (its listing and copy came from outside trewint).  The damaged case
expects what trewint (PATH, a Linux build) makes of the raw volume with
that chunk's bytes replaced by the EWF reader's filler.  A third case
alters chunk 0, which holds the boot sector: the run stops and names the
chunk.  Run again after make_trewint_image_cases.py has remade the volume;
--boot-chunk-only remakes just that case, from the committed sound E01.
"""
import argparse
import json
import lzma
import os
import shutil
import struct
import subprocess
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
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


def run_trewint(trewint, folder, ini):
    with open(os.path.join(folder, "trewint.ini"), "w") as f:
        f.write(ini)
    run = subprocess.run([trewint], cwd=folder, capture_output=True, text=True, check=True)
    return run.stdout.splitlines()


def write_case(folder, description, e01, stdout, listing, copy):
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(os.path.join(folder, "expected"))
    with open(e01, "rb") as f, lzma.open(os.path.join(folder, "volume.E01.xz"), "wb",
                                         preset=9) as out:
        out.write(f.read())
    with open(os.path.join(folder, "trewint.ini"), "w") as f:
        f.write(INI)
    with open(os.path.join(folder, "expected", "MFT_C.csv"), "wb") as f:
        f.write(listing)
    with lzma.open(os.path.join(folder, "expected", "MFT.bin.xz"), "wb", preset=9) as f:
        f.write(copy)
    case = {"description": description,
            "expect": {"status": 0, "stdout": stdout, "outputs": {"MFT_C.csv": "MFT_C.csv"},
                       "bytes": {COPY: "MFT.bin.xz"}, "unchanged": ["volume.E01"]}}
    with open(os.path.join(folder, "case.json"), "w") as f:
        json.dump(case, f, indent=2, ensure_ascii=False)
        f.write("\n")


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
    ap.add_argument("--trewint", required=True)
    ap.add_argument("--out", default=os.path.join(ROOT, "tests", "e2e", "trewint"))
    ap.add_argument("--boot-chunk-only", action="store_true")
    args = ap.parse_args()
    if args.boot_chunk_only:
        with tempfile.TemporaryDirectory(prefix="ewf-cases-") as work:
            e01 = os.path.join(work, "volume.E01")
            with lzma.open(os.path.join(args.out, "ewf_volume", "volume.E01.xz")) as f:
                open(e01, "wb").write(f.read())
            boot_chunk_case(args.out, e01)
        return
    trewint = os.path.abspath(args.trewint)
    source = os.path.join(args.out, "volume_image")
    with tempfile.TemporaryDirectory(prefix="ewf-cases-") as work:
        raw = os.path.join(work, "volume.img")
        with lzma.open(os.path.join(source, "volume.img.xz")) as f:
            open(raw, "wb").write(f.read())
        subprocess.run(["ewfacquire", "-u", "-q", "-t", os.path.join(work, "volume"), "-f",
                        "encase6", "-c", "best", raw], check=True, capture_output=True)
        e01 = os.path.join(work, "volume.E01")

        expected = json.load(open(os.path.join(source, "case.json")))["expect"]["stdout"]
        stdout = [expected[0].replace("volume.img", "volume.E01"), expected[1],
                  "EWF chunks that failed their check: 0.", *expected[2:]]
        listing = open(os.path.join(source, "expected", "MFT_C.csv"), "rb").read()
        copy = lzma.open(os.path.join(source, "expected", "MFT.bin.xz")).read()
        write_case(os.path.join(args.out, "ewf_volume"),
                   "ewfacquire's compressed E01 of the volume of volume_image: listed and "
                   "copied as that raw volume, no chunk failing its check.",
                   e01, stdout, listing, copy)

        # The chunk with MFT record 16 on: one byte of its zlib data altered.
        raw_bytes = bytearray(open(raw, "rb").read())
        chunk = raw_bytes.find(copy[16 * 1024:17 * 1024]) // CHUNK
        _, offset, stored, _ = chunk_places([e01])[chunk]
        data = bytearray(open(e01, "rb").read())
        data[offset + stored // 2] ^= 0x01
        damaged = os.path.join(work, "damaged.E01")
        open(damaged, "wb").write(data)
        raw_bytes[chunk * CHUNK:(chunk + 1) * CHUNK] = b"BAAD" * (CHUNK // 4)
        doctored = os.path.join(work, "doctored")
        os.mkdir(doctored)
        open(os.path.join(doctored, "volume.img"), "wb").write(raw_bytes)
        lines = run_trewint(trewint, doctored, INI.replace("volume.E01", "volume.img"))
        lines = [lines[0].replace("volume.img", "volume.E01"), lines[1],
                 f"EWF chunks that failed their check: 1 (chunk {chunk} in volume.E01); "
                 "the records in them count as damaged.", *lines[2:]]
        write_case(os.path.join(args.out, "ewf_volume_chunk_damaged"),
                   f"The E01 of ewf_volume with a byte of chunk {chunk}, which holds MFT "
                   "records, altered: the chunk is named, its records count as damaged, "
                   "the rest is listed as from the raw volume with that chunk unreadable.",
                   damaged, lines,
                   open(os.path.join(doctored, "MFT_C.csv"), "rb").read(),
                   open(os.path.join(doctored, COPY), "rb").read())
        boot_chunk_case(args.out, e01)


if __name__ == "__main__":
    main()
