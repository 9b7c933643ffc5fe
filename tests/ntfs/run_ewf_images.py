#!/usr/bin/env python3
"""trewint reading EWF (E01) evidence files made here with ewfacquire from
a volume image and a dos disk image: the media the reader gives equals the
raw image, and trewint lists each image, compressed or not, in one segment
or in many, as it lists the raw image, with the same mft_copy.  One image
with a byte of a chunk of the MFT altered: that chunk is named, and the
listing, copy and counts are those of the raw disk with that chunk's bytes
replaced by the reader's filler; a chunk altered outside the volume is
not read, so not named.  The disk's images are read with volume = 1.

    run_ewf_images.py --trewint PATH --ewf-media PATH

Ends with status 77 (ctest's skip) and a line saying why when FUSE,
ntfs-3g, sleuthkit, the partitioning tools or ewf-tools are missing.
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import run_images  # noqa: E402
from run_images import Skip, SKIP, make_disk_image, make_volume, run_trewint  # noqa: E402

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(HERE)), "tools"))
from make_trewint_ewf_cases import chunk_places  # noqa: E402

CHUNK = 32768  # ewfacquire's default: 64 sectors of 512 bytes


def acquire(raw, target, compression, segment_size=None):
    """ewfacquire's E01 of raw, unattended; returns its segment files."""
    command = ["ewfacquire", "-u", "-q", "-t", target, "-f", "encase6", "-c", compression]
    if segment_size:
        command += ["-S", segment_size]
    subprocess.run(command + [raw], check=True, capture_output=True)
    folder, stem = os.path.split(target)
    return sorted(os.path.join(folder, n) for n in os.listdir(folder)
                  if re.fullmatch(re.escape(stem) + r"\.E\w\w", n))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--trewint", required=True)
    ap.add_argument("--ewf-media", required=True)
    args = ap.parse_args()
    for tool in ("icat", "sfdisk", "ewfacquire"):
        if not shutil.which(tool) and not os.path.exists(f"/usr/sbin/{tool}"):
            print(f"SKIP: {tool} is not installed (tools/install-deps.sh installs it)")
            return SKIP
    with tempfile.TemporaryDirectory(prefix="ewf-images-") as work:
        try:
            return ewf_tests(args.trewint, args.ewf_media, work)
        except Skip as e:
            print(e)
            return SKIP


def ewf_tests(trewint, ewf_media, work):
    check = run_images.Checker(trewint, work)
    volume = make_volume(work, "varied", "--tree", "varied", "--size-mb", "24")
    disk = os.path.join(work, "dos.img")
    placed = make_disk_image.make_disk(disk, "dos", [
        make_disk_image.parse_part(f"{volume}:7"), make_disk_image.parse_part("empty=3:83")])
    # Bytes that do not compress, so that the compressed image fills
    # several segments too; trewint has no reason to read them.
    noise_at = placed[1][0]
    with open(disk, "r+b") as f:
        f.seek(noise_at)
        f.write(os.urandom(placed[1][1]))
    os.mkdir(os.path.join(work, "e01"))

    def e01(name):
        return os.path.join(work, "e01", name)

    images = [
        ("volume, compressed, one segment", volume, acquire(volume, e01("vc"), "best")),
        ("volume, uncompressed, 1 MiB segments", volume,
         acquire(volume, e01("vu"), "none", "1MiB")),
        ("dos disk, compressed, 1 MiB segments", disk,
         acquire(disk, e01("dc"), "best", "1MiB")),
        ("dos disk, uncompressed, 1 MiB segments", disk,
         acquire(disk, e01("du"), "none", "1MiB")),
    ]
    for what, raw, segments in images:
        raw_bytes = open(raw, "rb").read()
        media = os.path.join(work, "media.bin")
        run = subprocess.run([ewf_media, segments[0], media], capture_output=True, text=True)
        problems = []
        if run.returncode != 0:
            problems.append(f"ewf_media: {run.stderr.strip()}")
        elif open(media, "rb").read() != raw_bytes:
            problems.append("the media differ from the raw image")
        elif not run.stdout.startswith(f"segments {len(segments)} "):
            problems.append(f"ewf_media says {run.stdout.splitlines()[0]!r} of "
                            f"{len(segments)} segments")
        if "compressed" in what and "uncompressed" not in what:
            if not any(c for _, _, _, c in chunk_places(segments).values()):
                problems.append("ewfacquire stored no chunk compressed")
        check.report(f"{what}: {len(segments)} segments hold the raw image's bytes", problems)
        same_listing(check, what, raw, segments[0])

    # A byte altered inside a chunk that holds MFT records.
    _, _, _, _, mft = run_trewint(trewint, disk, None)
    record = next(i for i in range(30, len(mft) // 1024)
                  if mft[i * 1024:i * 1024 + 4] == b"FILE")
    raw_bytes = bytearray(open(disk, "rb").read())
    chunk = raw_bytes.find(mft[record * 1024:(record + 1) * 1024]) // CHUNK
    segments = images[3][2]
    path, offset, stored, compressed = chunk_places(segments)[chunk]
    assert not compressed
    places = chunk_places(segments)
    for number in (chunk, noise_at // CHUNK + 5):
        path, offset = places[number][:2]
        with open(path, "r+b") as f:
            f.seek(offset + 700)
            byte = f.read(1)
            f.seek(offset + 700)
            f.write(bytes([byte[0] ^ 0x20]))
    path = places[chunk][0]
    filler = (b"BAAD" * (CHUNK // 4))
    raw_bytes[chunk * CHUNK:(chunk + 1) * CHUNK] = filler
    doctored = os.path.join(work, "doctored.img")
    open(doctored, "wb").write(raw_bytes)
    want = run_trewint(trewint, doctored, None)
    got = run_trewint(trewint, segments[0], None)
    named = (f"EWF chunks that failed their check: 1 (chunk {chunk} in {path}); "
             "the records in them count as damaged.")
    problems = compare(want, got, doctored, segments[0], named)
    damaged = re.search(r"(\d+) damaged", got[1])
    if not damaged or int(damaged.group(1)) < CHUNK // 1024 - 1:
        problems.append(f"{damaged and damaged.group(1)} records damaged; the chunk holds "
                        f"{CHUNK // 1024} or more")
    check.report(f"chunk {chunk} altered: named, its records damaged, the rest as listed; "
                 f"chunk {noise_at // CHUNK + 5}, outside the volume, altered and not read",
                 problems)
    return 1 if check.failures else 0


def compare(want, got, raw_name, ewf_name, failed_line):
    """Problems with trewint's run on an E01 (`got`) against its run on the
    raw image (`want`): the same status, lines (the E01's name for the raw
    image's, and the failed-chunks line after the counts), listing and copy."""
    status, out, err, listing, copy = got
    expected = want[1].replace(raw_name, ewf_name).splitlines()
    expected.insert(2, failed_line)
    problems = []
    if status != 0 or err or want[0] != 0:
        problems.append(f"status {status} (raw {want[0]}), error output {err.strip()!r}")
    if out.splitlines() != expected:
        problems.append(f"printed {out.splitlines()!r}\n expected {expected!r}")
    if listing != want[3]:
        problems.append(f"the listing differs from the raw image's ({len(listing or b'')} "
                        f"and {len(want[3] or b'')} bytes)")
    if copy != want[4]:
        problems.append("mft_copy differs from the raw image's")
    return problems


def same_listing(check, what, raw, first):
    volume = 1 if "disk" in what else None
    want = run_trewint(check.trewint, raw, volume)
    got = run_trewint(check.trewint, first, volume)
    check.report(f"{what}: listed as the raw image",
                 compare(want, got, raw, first, "EWF chunks that failed their check: 0."))


if __name__ == "__main__":
    sys.exit(main())
