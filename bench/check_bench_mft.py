#!/usr/bin/env python3
"""Checks that sleuthkit reads the benchmark's records as they are meant.

    check_bench_mft.py [--records 600]

Makes an empty volume with mkntfs (no FUSE needed), generates an $MFT with
make_bench_mft.py from that volume's own system records, writes it into
the volume at a free run of clusters and points record 0's $DATA (in its
place at the boot sector's MFT cluster) at it.
sleuthkit then reads every generated record through the volume: the
reference reading's listing of the generated file is compared with what
istat says of each record (tests/ntfs/compare_with_sleuthkit.py).
"""
import argparse
import os
import struct
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
CLUSTER = 4096
PLACE = 24576  # cluster 24576, 96 MiB into the volume: free after mkntfs


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--records", type=int, default=600)
    args = ap.parse_args()
    with tempfile.TemporaryDirectory(prefix="bench-mft-") as work:
        image, template, mft = (os.path.join(work, n) for n in ("v.img", "t.bin", "MFT.bin"))
        with open(image, "wb") as f:
            f.truncate(4 << 30)  # sparse; the generated runs start at 400 MB
        subprocess.run(["mkntfs", "-F", "-q", "-f", "-c", str(CLUSTER), image], check=True,
                       stderr=subprocess.DEVNULL)
        with open(template, "wb") as f:
            subprocess.run(["icat", image, "0"], stdout=f, check=True)
        subprocess.run([sys.executable, os.path.join(HERE, "make_bench_mft.py"), "--records",
                        str(args.records), "--template", template, "--out", mft], check=True)
        data = bytearray(open(mft, "rb").read())
        clusters = len(data) // CLUSTER
        # Record 0's $DATA: one run of all the clusters at PLACE.
        off = struct.unpack_from("<H", data, 20)[0]
        while struct.unpack_from("<I", data, off)[0] != 0x80:
            off += struct.unpack_from("<I", data, off + 4)[0]
        runs = off + struct.unpack_from("<H", data, off + 32)[0]
        struct.pack_into("<Q", data, off + 24, clusters - 1)
        struct.pack_into("<Q", data, off + 40, clusters * CLUSTER)
        data[runs:runs + 8] = struct.pack("<BHIB", 0x32, clusters, PLACE, 0)[:8]
        with open(image, "r+b") as f:
            f.seek(PLACE * CLUSTER)
            f.write(data)
            # The boot sector points at the first records; record 0 there
            # leads to the rest.
            f.seek(0x30)
            f.seek(struct.unpack("<Q", f.read(8))[0] * CLUSTER)
            f.write(data[:1024])
        with open(mft, "wb") as f:
            f.write(data)
        listing = os.path.join(work, "MFT.csv")
        subprocess.run([sys.executable, os.path.join(ROOT, "tests", "ntfs", "reference_listing.py"),
                        mft, "--output", listing], check=True)
        return subprocess.run([sys.executable, os.path.join(ROOT, "tests", "ntfs", "compare_with_sleuthkit.py"),
                               "--image", image, "--mft", mft, "--listing", listing]).returncode


if __name__ == "__main__":
    sys.exit(main())
