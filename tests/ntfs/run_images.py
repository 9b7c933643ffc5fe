#!/usr/bin/env python3
"""trewint reading the MFT where it lies: NTFS volume images and disk images
made here, each listing compared with the plain reference reading
(reference_listing.py) of sleuthkit's copy of the same $MFT (`icat -o
SECTOR IMAGE 0`) with the folders' INDX blocks read from the volume, and
the mft_copy it writes compared with icat's bytes; trewint's listing of
icat's copy alone with the reference reading of that copy.

    run_images.py --trewint PATH [--loop-device]

The volumes (tools/make_ntfs_volume.py): a varied one; one whose $MFT is in
hundreds of pieces, its run list continued in an extension record (checked
with istat before it is used); one of 4096-byte sectors and 4 KiB records.
The disks (tools/make_disk_image.py): dos with a primary partition and an
extended chain of two logical ones, GPT whose table order differs from the
order on the disk, both with two NTFS volumes and an ext4 one (partition
types that do not match what they hold), and GPT of 4096-byte sectors with
one NTFS volume.

--loop-device lists a volume and a disk through read-only loop devices
(/dev/loopN), whose size stat does not give; it ends with status 77
(ctest's skip) where losetup may not make one.  Either way, status 77 and
a line saying why when FUSE, ntfs-3g, sleuthkit or the partitioning tools
are missing.
"""
import argparse
import hashlib
import os
import re
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "tools"))
import make_disk_image  # noqa: E402
sys.path.insert(0, HERE)
import reference_listing  # noqa: E402

SKIP = 77


class Skip(Exception):
    pass


def make_volume(work, name, *options):
    image, mft = os.path.join(work, name + ".img"), os.path.join(work, name + ".mft")
    made = subprocess.run([sys.executable, os.path.join(ROOT, "tools", "make_ntfs_volume.py"),
                           "--image", image, "--mft", mft, *options],
                          capture_output=True, text=True)
    if made.returncode == SKIP:
        raise Skip(made.stderr.strip())
    if made.returncode != 0:
        raise RuntimeError(f"making the volume {name} failed:\n{made.stderr}")
    return image


def icat(image, offset=0):
    """sleuthkit's copy of the $MFT of the volume at byte offset."""
    return subprocess.run(["icat", "-o", str(offset // 512), image, "0"],
                          capture_output=True, check=True).stdout


def mft_layout(image, offset=0):
    """(pieces, $DATA parts in extension records) of the $MFT of the volume
    at byte offset, as istat shows them."""
    text = subprocess.run(["istat", "-o", str(offset // 512), image, "0"],
                          capture_output=True, text=True, check=True).stdout
    data = text[text.index("Type: $DATA (128-"):].split("\n", 1)[1].split("Type:")[0]
    clusters = [int(c) for c in data.split()]
    # istat ends the list with a 0 for allocated clusters past the data.
    while clusters and clusters[-1] == 0:
        clusters.pop()
    pieces = 1 + sum(1 for a, b in zip(clusters, clusters[1:]) if b != a + 1)
    elsewhere = re.findall(r"Type: 128-\d+ \tMFT Entry: (\d+)", text)
    return pieces, [int(e) for e in elsewhere if e != "0"]


def run_trewint(trewint, source, volume=None, copy=True):
    """Runs trewint on source in a fresh folder; returns its status, output,
    error output, listing and copy (None when not written)."""
    with tempfile.TemporaryDirectory(prefix="trewint-image-") as work:
        ini = f"[Paths]\nmft_file = {source}\nlisting_file = MFT.csv\n"
        if volume is not None:
            ini += f"volume = {volume}\n"
        if copy:
            ini += "mft_copy = copy.bin\n"
        with open(os.path.join(work, "trewint.ini"), "w") as f:
            f.write(ini)
        run = subprocess.run([os.path.abspath(trewint)], cwd=work, capture_output=True, text=True,
                             stdin=subprocess.DEVNULL, timeout=120)

        def read(name):
            path = os.path.join(work, name)
            return open(path, "rb").read() if os.path.exists(path) else None

        return run.returncode, run.stdout, run.stderr, read("MFT.csv"), read("copy.bin")


class Checker:
    def __init__(self, trewint, work):
        self.trewint, self.work = trewint, work
        self.failures = 0

    def report(self, what, problems):
        print(("FAIL " if problems else "ok   ") + what, flush=True)
        for p in problems:
            print("     " + p.replace("\n", "\n     "), flush=True)
        self.failures += bool(problems)

    def listed(self, what, source, offset, mft, volume=None, pieces=None, cluster=4096):
        """trewint on source (with volume = N) says where the volume lies,
        lists what the reference reading finds in icat's copy `mft` and the
        volume's folder indexes, and copies the MFT byte for byte; on the
        copy alone, what the reference finds in the copy alone."""
        raw = os.path.join(self.work, "reference.mft")
        with open(raw, "wb") as f:
            f.write(mft)
        with open(source, "rb") as f:
            on_volume = reference_listing.Listing(mft, reference_listing.Volume(f.read(), offset))
        alone = reference_listing.Listing(mft)
        rstatus, rout, rerr, rlisting, _ = run_trewint(self.trewint, raw, copy=False)
        status, out, err, listing, copy = run_trewint(self.trewint, source, volume)
        problems = []
        if rstatus != 0 or rerr:
            problems.append(f"on icat's copy: status {rstatus}, {rerr.strip()!r}")
        counts = [f"Read {on_volume.slots} MFT records, {on_volume.damaged} damaged."]
        want_alone = (counts + alone.console()
                      + [f"Listing of {len(alone.rows)} rows written to MFT.csv"])
        if rout.splitlines() != want_alone:
            problems.append(f"on icat's copy printed {rout.splitlines()!r}\n expected {want_alone!r}")
        if rlisting != alone.text("\r\n" if b"\r\n" in (rlisting or b"") else "\n"):
            problems.append("on icat's copy the listing differs from the reference reading of it")
        lines = out.splitlines()
        head = (rf"NTFS volume at byte {offset} of {re.escape(source)}: MFT of {len(mft)} "
                rf"bytes in (\d+) pieces, {cluster} bytes a cluster\.")
        m = re.fullmatch(head, lines[0]) if lines else None
        if status != 0 or err:
            problems.append(f"status {status}, error output {err.strip()!r}")
        elif not m:
            problems.append(f"first line {lines[:1]!r}, expected one matching {head!r}")
        elif pieces is not None and not pieces[0] <= int(m.group(1)) <= pieces[1]:
            problems.append(f"{m.group(1)} pieces; istat shows {pieces[0]} pieces in one "
                            f"cluster run each, {pieces[1] - pieces[0]} more at most")
        want = (counts + on_volume.console()
                + [f"Listing of {len(on_volume.rows)} rows written to MFT.csv",
                   f"MFT copy of {len(mft)} bytes written to copy.bin, "
                   f"SHA-256 {hashlib.sha256(mft).hexdigest()}"])
        if lines[1:] != want:
            problems.append(f"printed {lines[1:]!r}\n expected {want!r}")
        if listing != on_volume.text("\r\n" if b"\r\n" in (listing or b"") else "\n"):
            problems.append(f"the listing differs from the reference reading of icat's copy "
                            f"and the volume ({len(listing or b'')} and "
                            f"{len(on_volume.text())} bytes)")
        if copy != mft:
            problems.append(f"mft_copy differs from icat's bytes ({len(copy or b'')} and "
                            f"{len(mft)} bytes)")
        self.report(what, problems)

    def refused(self, what, source, volume, wanted):
        """trewint stops with status 1, writes nothing, and its error output
        matches each regular expression of `wanted`."""
        status, out, err, listing, copy = run_trewint(self.trewint, source, volume)
        problems = []
        if status != 1 or out:
            problems.append(f"status {status}, output {out!r}; expected status 1 and no output")
        for pattern in wanted:
            if not re.search(pattern, err, re.IGNORECASE):
                problems.append(f"error output {err!r} does not match {pattern!r}")
        if listing is not None or copy is not None:
            problems.append("a listing or a copy was written")
        self.report(what, problems)


def loop_device(image):
    """A read-only loop device over image, or Skip."""
    if not shutil.which("losetup"):
        raise Skip("SKIP: losetup is not installed")
    made = subprocess.run(["losetup", "--read-only", "--find", "--show", image],
                          capture_output=True, text=True)
    if made.returncode != 0:
        raise Skip(f"SKIP: no loop device may be made here: {made.stderr.strip()}")
    device = made.stdout.strip()
    if not os.access(device, os.R_OK):
        # A container may attach a loop device whose node it does not show.
        subprocess.run(["losetup", "--detach", device], check=False)
        raise Skip(f"SKIP: losetup attached {device}, but it cannot be opened here")
    return device


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--trewint", required=True)
    ap.add_argument("--loop-device", action="store_true")
    args = ap.parse_args()
    for tool in ("icat", "istat", "sfdisk", "fdisk"):
        if not shutil.which(tool) and not os.path.exists(f"/usr/sbin/{tool}"):
            print(f"SKIP: {tool} is not installed (tools/install-deps.sh installs it)")
            return SKIP
    with tempfile.TemporaryDirectory(prefix="ntfs-images-") as work:
        try:
            return (loop_tests if args.loop_device else image_tests)(args.trewint, work)
        except Skip as e:
            print(e)
            return SKIP


def image_tests(trewint, work):
    check = Checker(trewint, work)
    a = make_volume(work, "varied", "--tree", "varied", "--size-mb", "48")
    b = make_volume(work, "fragmented", "--tree", "small", "--fragment-mft", "--size-mb", "32")
    c = make_volume(work, "sectors4k", "--tree", "varied", "--sector-size", "4096",
                    "--size-mb", "48")
    mft_a, mft_b, mft_c = icat(a, 0), icat(b, 0), icat(c, 0)

    # The fragmented $MFT must be what it is meant to be, or its cases
    # prove nothing.
    pieces_b, extension = mft_layout(b)
    print(f"the fragmented $MFT: {pieces_b} pieces, $DATA continued in records {extension}")
    if pieces_b < 50 or not extension:
        check.report("fragmented $MFT made", [
            f"istat shows {pieces_b} pieces and $DATA in extension records {extension}; "
            "expected dozens of pieces and an extension record"])
    bounds_b = (pieces_b, pieces_b + len(extension))

    ext4 = "ext4=8"
    parts = make_disk_image.parse_part
    dos = os.path.join(work, "dos.img")
    dos_at = make_disk_image.make_disk(dos, "dos", [
        parts(f"{a}:7"), parts(f"{ext4}:7:logical"), parts(f"{b}:83:logical")])
    gpt = os.path.join(work, "gpt.img")
    gpt_at = make_disk_image.make_disk(gpt, "gpt", [
        parts(f"{b}:linux:100"), parts(f"{ext4}:basic:1"), parts(f"{a}:basic:20")])
    gpt4k = os.path.join(work, "gpt4k.img")
    gpt4k_at = make_disk_image.make_disk(gpt4k, "gpt", [
        parts(f"{ext4}:basic"), parts(f"{c}:linux")], sector_size=4096)
    # The disks hold the volumes where the tables say, as sleuthkit reads
    # them.
    for disk, (start, _, _), mft in ((dos, dos_at[0], mft_a), (dos, dos_at[2], mft_b),
                                     (gpt, gpt_at[0], mft_b), (gpt, gpt_at[2], mft_a),
                                     (gpt4k, gpt4k_at[1], mft_c)):
        if icat(disk, start) != mft:
            check.report(f"{os.path.basename(disk)} made",
                         [f"icat finds another $MFT at byte {start}"])
    pieces_a, extension_a = mft_layout(a)

    check.listed("volume image", a, 0, mft_a, pieces=(pieces_a, pieces_a + len(extension_a)))
    check.listed("volume image, $MFT fragmented, runs continued in an extension record",
                 b, 0, mft_b, pieces=bounds_b)
    check.listed("volume image, 4096-byte sectors and 4 KiB records", c, 0, mft_c)
    check.listed("dos disk, volume = 1: primary partition", dos, dos_at[0][0], mft_a, volume=1)
    check.listed("dos disk, volume = 2: second logical partition (the first holds ext4), "
                 "type Linux", dos, dos_at[2][0], mft_b, volume=2, pieces=bounds_b)
    check.listed("GPT disk, volume = 1: first on the disk, third in the table",
                 gpt, gpt_at[2][0], mft_a, volume=1)
    check.listed("GPT disk, volume = 2: first in the table, last on the disk",
                 gpt, gpt_at[0][0], mft_b, volume=2, pieces=bounds_b)
    check.listed("GPT disk of 4096-byte sectors: its one NTFS volume, no volume given",
                 gpt4k, gpt4k_at[1][0], mft_c)

    def named(number, at):
        return rf"\b{number}\b\D+\b{at[0]}\b\D+\b{at[1]}\b"

    check.refused("dos disk with two NTFS volumes, no volume given", dos, None,
                  [r"2 NTFS volumes", named(1, dos_at[0]), named(2, dos_at[2])])
    check.refused("GPT disk with two NTFS volumes, no volume given", gpt, None,
                  [r"2 NTFS volumes", named(1, gpt_at[2]), named(2, gpt_at[0])])
    check.refused("GPT disk, volume = 3 of two", gpt, 3, [r"volume = 3", r"2 NTFS volumes"])
    fs = os.path.join(work, "not_ntfs.img")
    with open(fs, "wb") as f:
        f.truncate(8 << 20)
    make_disk_image.fill(fs, 0, parts(f"{ext4}:x"), work)
    check.refused("an ext4 file system: none of the three kinds", fs, None,
                  [r"raw MFT", r"NTFS volume", r"disk"])
    return 1 if check.failures else 0


def loop_tests(trewint, work):
    check = Checker(trewint, work)
    a = make_volume(work, "varied", "--tree", "varied", "--size-mb", "48")
    b = make_volume(work, "small", "--tree", "small", "--size-mb", "16")
    gpt = os.path.join(work, "gpt.img")
    gpt_at = make_disk_image.make_disk(gpt, "gpt", [
        make_disk_image.parse_part(f"{a}:basic"), make_disk_image.parse_part(f"{b}:basic")])
    devices = []
    try:
        devices.append(loop_device(a))
        devices.append(loop_device(gpt))
        check.listed(f"volume through {devices[0]}", devices[0], 0, icat(a, 0))
        check.listed(f"GPT disk through {devices[1]}, volume = 2", devices[1], gpt_at[1][0],
                     icat(b, 0), volume=2)
    finally:
        for device in devices:
            subprocess.run(["losetup", "--detach", device], check=False)
    return 1 if check.failures else 0


if __name__ == "__main__":
    sys.exit(main())
