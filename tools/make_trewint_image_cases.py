#!/usr/bin/env python3
"""Writes trewint's end-to-end cases that read the MFT from images: a small
NTFS volume and a dos disk holding it, committed xz-compressed so that the
cases run unchanged on both builds (under Wine too), where no volume can be
made at test time.

    make_trewint_image_cases.py [--out tests/e2e/trewint]
                                [--damaged-only | --expectations-only | --indexes-only]

The volumes are made by tools/make_ntfs_volume.py (root, FUSE, ntfs-3g),
the disk by tools/make_disk_image.py.  Every expectation comes from outside
trewint: the MFT's bytes from sleuthkit's icat, the listing and its counts
from tests/ntfs/reference_listing.py, the pieces of the MFT from istat.
The listing's index rows come from the reference's reading of the INDX
blocks on the volume.  Each run makes new volumes (new times and serial
numbers), so every case is rewritten together; --damaged-only rewrites
just the cases of damaged copies, from the committed
volume_image/volume.img.xz, and --expectations-only what the listed
cases must give, from their committed images.  The case folder_indexes
is a volume of the indexes tree, whose folders keep the names of deleted
and renamed files in their INDX blocks; it is checked with
tests/ntfs/compare_indexes_with_sleuthkit.py's checks of the reference
reading (fls) before it is written, and --indexes-only remakes it alone.
"""
import argparse
import hashlib
import lzma
import os
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "ntfs"))
sys.path.insert(0, os.path.join(ROOT, "tools"))
import make_disk_image  # noqa: E402
import reference_listing  # noqa: E402
import compare_indexes_with_sleuthkit  # noqa: E402
from run_images import icat, make_volume, mft_layout  # noqa: E402
from trewint_case_folder import write_case, write_expectations  # noqa: E402

COPY = "MFT copy.bin"


def volume(work, name, size_mb):
    return make_volume(work, name, "--tree", "small", "--size-mb", str(size_mb))


def damaged_cases(out, image):
    """A volume image cut short inside its $MFT, as an interrupted
    acquisition leaves it, and one whose boot sector gives no sector size."""
    ini = "[Paths]\nmft_file = volume.img\nlisting_file = MFT_C.csv\nmft_copy = " + COPY + "\n"
    bytes_per_cluster = int.from_bytes(image[11:13], "little") * image[13]
    mft_at = int.from_bytes(image[0x30:0x38], "little") * bytes_per_cluster
    write_case(out, "volume_image_cut_short",
               "The volume image ends inside its $MFT: refused, saying so, nothing written.",
               ini, {"volume.img": image[:mft_at + 8 * 1024]},
               {"status": 1, "stdout": [], "stderr_contains": [
                   "cannot read the MFT of the NTFS volume at byte 0 of 'volume.img'",
                   "past the end of the source"],
                "absent": ["MFT_C.csv", COPY]})
    broken = bytearray(image[:128 * 1024])
    broken[11:13] = b"\0\0"
    write_case(out, "volume_boot_sector_damaged",
               "An NTFS boot sector with 0 bytes a sector: refused as a volume that cannot "
               "be read, nothing written.",
               ini, {"volume.img": bytes(broken)},
               {"status": 1, "stdout": [], "stderr_contains": [
                   "'volume.img' is an NTFS volume that cannot be read"],
                "absent": ["MFT_C.csv", COPY]})


def listed_cases(out, volume_image, disk_image, offset, write, images=None):
    """The cases volume_image and disk_image_volume_2 (the volume at byte
    `offset` of the disk), written with `write` (write_case with the images
    given, or write_expectations)."""
    mft = icat(volume_image)
    if icat(disk_image, offset) != mft:
        sys.exit("the disk does not hold the volume where it should")
    with open(volume_image, "rb") as f:
        got = reference_listing.Listing(mft, reference_listing.Volume(f.read()))
    counts = [f"Read {got.slots} MFT records, {got.damaged} damaged.", *got.console(),
              f"Listing of {len(got.rows)} rows written to MFT_C.csv",
              f"MFT copy of {len(mft)} bytes written to {COPY}, "
              f"SHA-256 {hashlib.sha256(mft).hexdigest()}"]

    def listed(source, offset):
        return {"status": 0,
                "stdout": [f"NTFS volume at byte {offset} of {source}: MFT of {len(mft)} bytes "
                           f"in {mft_layout(volume_image)[0]} pieces, 4096 bytes a cluster."]
                + counts,
                "outputs": {"MFT_C.csv": "MFT_C.csv"},
                "bytes": {COPY: "MFT.bin.xz"}, "unchanged": [source]}

    expected = {"MFT_C.csv": got.text(), "MFT.bin.xz": lzma.compress(mft, preset=9)}
    ini = "[Paths]\nmft_file = {}\nlisting_file = MFT_C.csv\nmft_copy = " + COPY + "\n"
    arguments = [
        ("volume_image",
         "An NTFS volume image (mkntfs, ntfs-3g): listed as its $MFT, which is copied as "
         "read, byte for byte icat's copy; the folders' INDX blocks are read from the "
         "volume.", ini.format("volume.img"), "volume.img", 0),
        ("disk_image_volume_2",
         "A dos disk image: an empty partition typed NTFS, then an extended chain of two "
         "NTFS volumes, the second typed Linux; volume = 2 picks that one.",
         ini.format("disk.img") + "volume = 2\n", "disk.img", offset)]
    for name, description, settings, source, at in arguments:
        if images is None:
            write(out, name, description, listed(source, at), expected)
        else:
            write(out, name, description, settings, {source: images[source]},
                  listed(source, at), expected)


INDEXES = ("A volume (mkntfs, ntfs-3g) whose folders keep old names in their indexes: "
           "Many, 600 files of which every third was deleted, most of their records taken "
           "by the files made after, and Renamed, files renamed after their folder's index "
           "grew into INDX blocks; the deleted names whose records others took and the old "
           "names of the renamed files, which only the INDX blocks' unused parts keep, are "
           "listed ($I30 slack) with their paths, sizes and $FILE_NAME times, once each, "
           "and none of a deleted file whose record still holds its name (Shrunk, Small) "
           "nor the DOS name of a file whose long name the same index holds (Dos).")


def indexes_case(out, image, write, volume=None):
    mft = icat(image)
    with open(image, "rb") as f:
        got = reference_listing.Listing(mft, reference_listing.Volume(f.read()))
    expect = {"status": 0,
              "stdout": [f"NTFS volume at byte 0 of volume.img: MFT of {len(mft)} bytes in "
                         f"{mft_layout(image)[0]} pieces, 4096 bytes a cluster.",
                         f"Read {got.slots} MFT records, {got.damaged} damaged.",
                         *got.console(),
                         f"Listing of {len(got.rows)} rows written to MFT_C.csv"],
              "outputs": {"MFT_C.csv": "MFT_C.csv"}, "unchanged": ["volume.img"]}
    if volume is None:
        write(out, "folder_indexes", INDEXES, expect, {"MFT_C.csv": got.text()})
    else:
        write(out, "folder_indexes", INDEXES,
              "[Paths]\nmft_file = volume.img\nlisting_file = MFT_C.csv\n",
              {"volume.img": volume}, expect, {"MFT_C.csv": got.text()})


def new_indexes_case(out, work):
    got = compare_indexes_with_sleuthkit.check_volume(None, work, "indexes", ["--size-mb", "32"])
    if got is None or isinstance(got, list):
        sys.exit(f"the indexes volume cannot be made or does not hold: {got}")
    problems = got[0] + compare_indexes_with_sleuthkit.check_indexes_tree(got[1], got[2])
    if problems:
        sys.exit("\n".join(problems))
    image = os.path.join(work, "indexes.img")
    with open(image, "rb") as f:
        indexes_case(out, image, write_case, f.read())


def committed_expectations(out, work):
    """listed_cases from the committed images of the two cases."""
    paths = {}
    for case, name in (("volume_image", "volume.img"), ("disk_image_volume_2", "disk.img")):
        paths[name] = os.path.join(work, name)
        with lzma.open(os.path.join(out, case, name + ".xz")) as f, \
                open(paths[name], "wb") as g:
            g.write(f.read())
    with open(paths["volume.img"], "rb") as f, open(paths["disk.img"], "rb") as g:
        boot, disk = f.read(4096), g.read()
    offset = disk.find(boot)
    if offset < 0 or offset % 512:
        sys.exit("the disk image does not hold the volume image")
    listed_cases(out, paths["volume.img"], paths["disk.img"], offset, write_expectations)
    image = os.path.join(work, "indexes.img")
    with lzma.open(os.path.join(out, "folder_indexes", "volume.img.xz")) as f, \
            open(image, "wb") as g:
        g.write(f.read())
    indexes_case(out, image, write_expectations)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--out", default=os.path.join(ROOT, "tests", "e2e", "trewint"))
    only = ap.add_mutually_exclusive_group()
    only.add_argument("--damaged-only", action="store_true")
    only.add_argument("--expectations-only", action="store_true")
    only.add_argument("--indexes-only", action="store_true")
    args = ap.parse_args()
    if args.indexes_only:
        with tempfile.TemporaryDirectory(prefix="image-cases-") as work:
            new_indexes_case(args.out, work)
        return 0
    if args.expectations_only:
        with tempfile.TemporaryDirectory(prefix="image-cases-") as work:
            committed_expectations(args.out, work)
        return 0
    if args.damaged_only:
        with open(os.path.join(args.out, "volume_image", "volume.img.xz"), "rb") as f:
            damaged_cases(args.out, lzma.decompress(f.read()))
        return 0
    with tempfile.TemporaryDirectory(prefix="image-cases-") as work:
        first = volume(work, "first", 2)
        second = volume(work, "second", 2)
        disk = os.path.join(work, "disk.img")
        parts = make_disk_image.parse_part
        # An empty partition of NTFS's type first, then the two volumes in
        # the extended chain, the second of them as Linux.
        placed = make_disk_image.make_disk(disk, "dos", [
            parts("empty=1:7"), parts(f"{first}:7:logical"), parts(f"{second}:83:logical")])
        images = {"volume.img": open(second, "rb").read(), "disk.img": open(disk, "rb").read()}
        mft = icat(second)
        if icat(disk, placed[2][0]) != mft or icat(disk, placed[1][0]) != icat(first):
            sys.exit("the disk does not hold the volumes where it should")
        listed_cases(args.out, second, disk, placed[2][0], write_case, images)
        ini = "[Paths]\nmft_file = {}\nlisting_file = MFT_C.csv\nmft_copy = " + COPY + "\n"
        write_case(args.out, "disk_image_two_volumes",
                   "The same disk without volume =: both volumes named, nothing written.",
                   ini.format("disk.img"), {"disk.img": images["disk.img"]},
                   {"status": 1, "stdout": [], "stderr_contains": [
                       "2 NTFS volumes", "volume = N",
                       f"1: at byte {placed[1][0]}, {placed[1][1]} bytes",
                       f"2: at byte {placed[2][0]}, {placed[2][1]} bytes"],
                    "absent": ["MFT_C.csv", COPY]})
        # A disk whose one partition, typed NTFS, holds no NTFS volume.
        empty_disk = os.path.join(work, "empty.img")
        make_disk_image.make_disk(empty_disk, "dos", [parts("empty=1:7")])
        write_case(args.out, "disk_without_ntfs",
                   "A dos disk whose one partition is typed NTFS but holds none: refused, "
                   "naming the three kinds of source looked for.",
                   ini.format("disk.img"), {"disk.img": open(empty_disk, "rb").read()},
                   {"status": 1, "stdout": [],
                    "stderr_contains": ["raw MFT", "NTFS volume", "disk with an NTFS volume"],
                    "absent": ["MFT_C.csv", COPY]})
        write_case(args.out, "mft_copy_is_the_source",
                   "mft_copy names the volume image itself: refused before anything is "
                   "written, the image untouched.",
                   "[Paths]\nmft_file = volume.img\nlisting_file = MFT_C.csv\n"
                   "mft_copy = ./volume.img\n", {"volume.img": images["volume.img"]},
                   {"status": 1, "stdout": [], "stderr_contains": ["mft_copy", "volume.img"],
                    "unchanged": ["volume.img"], "absent": ["MFT_C.csv"]})
        damaged_cases(args.out, images["volume.img"])
        new_indexes_case(args.out, work)
    for name in ("volume_image", "disk_image_volume_2", "disk_image_two_volumes",
                 "disk_without_ntfs", "mft_copy_is_the_source", "volume_image_cut_short",
                 "volume_boot_sector_damaged", "folder_indexes"):
        folder = os.path.join(args.out, name)
        size = sum(os.path.getsize(os.path.join(d, f)) for d, _, fs in os.walk(folder) for f in fs)
        print(f"{name}: {size // 1024} KB")
    return 0


if __name__ == "__main__":
    sys.exit(main())
