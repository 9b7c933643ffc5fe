#!/usr/bin/env python3
"""Makes a disk image with a partition table and writes volume images into
its partitions, as a seized drive's dd image would hold them.

    make_disk_image.py --label dos|gpt [--sector-size 512|4096] --out DISK.img
                       PART [PART ...]

Each PART is `SOURCE:TYPE[:START_MIB][:logical]`: SOURCE a volume image to
write into the partition, or `ext4=SIZE_MB` for a fresh ext4 file system
(mkfs.ext4; zeros where it is missing), or `empty=SIZE_MB`; TYPE the
partition type as sfdisk writes it (`7`, `83` for dos; `EBD0A0A2-...` or
the short forms `basic`, `linux` for gpt).  The partition's type need not
fit what it holds: a test can put NTFS in a Linux partition.  START_MIB
places the partition (by default after the one before, 1 MiB aligned), so
that the table's order may differ from the order on the disk.  `logical`
puts a dos partition in the extended partition, which is made to hold all
of them (one link of the chain each).

The table is written by sfdisk, or, for 4096-byte sectors, by fdisk -b 4096
loading the same sfdisk script (sfdisk treats a file as 512-byte sectors).
Prints, and returns from make_disk(), the partitions in table order as
(start byte, size in bytes, source).
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile

MIB = 1 << 20
GPT_TYPES = {"basic": "EBD0A0A2-B9E5-4433-87C0-68B6B72699C7",
             "linux": "0FC63DAF-8483-4772-8E79-3D69D8477DE4"}


def tool(name):
    found = shutil.which(name) or (f"/usr/sbin/{name}" if os.path.exists(f"/usr/sbin/{name}") else None)
    if not found:
        raise FileNotFoundError(f"{name} is not installed (tools/install-deps.sh installs it)")
    return found


def parse_part(text):
    fields = text.split(":")
    source, ptype = fields[0], fields[1]
    start = next((int(f) for f in fields[2:] if f.isdigit()), None)
    return {"source": source, "type": GPT_TYPES.get(ptype, ptype), "start_mib": start,
            "logical": "logical" in fields[2:]}


def source_size(source):
    kind, _, value = source.partition("=")
    if kind in ("ext4", "empty") and value:
        return int(value) * MIB
    return os.path.getsize(source)


def copy_into(disk, offset, path):
    """Writes a file into the disk at offset, leaving its zero blocks as
    holes of the sparse disk file."""
    with open(path, "rb") as src, open(disk, "r+b") as dst:
        pos = 0
        while True:
            block = src.read(MIB)
            if not block:
                break
            if block.count(0) != len(block):
                dst.seek(offset + pos)
                dst.write(block)
            pos += len(block)


def fill(disk, offset, part, work):
    kind, _, value = part["source"].partition("=")
    if kind == "empty" and value:
        return
    if kind == "ext4" and value:
        if not (shutil.which("mkfs.ext4") or os.path.exists("/usr/sbin/mkfs.ext4")):
            return
        fs = os.path.join(work, "ext4.img")
        with open(fs, "wb") as f:
            f.truncate(int(value) * MIB)
        subprocess.run([tool("mkfs.ext4"), "-F", "-q", fs], check=True, stdout=subprocess.DEVNULL)
        copy_into(disk, offset, fs)
        os.remove(fs)
        return
    copy_into(disk, offset, part["source"])


def make_disk(out, label, parts, sector_size=512):
    """Writes the disk; returns [(start byte, size, source)] in table order."""
    sizes = [(source_size(p["source"]) + MIB - 1) // MIB * MIB for p in parts]
    # Where each partition goes, in MiB: as asked, else after the previous
    # one with a MiB between for the extended chain's link sectors.
    starts, at = [], 1
    for p, size in zip(parts, sizes):
        start = p["start_mib"] if p["start_mib"] is not None else at
        starts.append(start)
        at = max(at, start + size // MIB + 1)
    end_mib = max(s + z // MIB for s, z in zip(starts, sizes)) + 2
    per_mib = MIB // sector_size
    entries = [f"start={start * per_mib}, size={size // sector_size}, type={p['type']}"
               for p, start, size in zip(parts, starts, sizes)]
    primaries = [e for p, e in zip(parts, entries) if not p["logical"]]
    logicals = [e for p, e in zip(parts, entries) if p["logical"]]
    if logicals:
        if label != "dos":
            raise ValueError("logical partitions are for dos disks")
        # sfdisk numbers the entries in script order: the extended one
        # after the primaries, then its logical partitions (5, 6, ...).
        inner = [i for i, p in enumerate(parts) if p["logical"]]
        first = min(starts[i] for i in inner) - 1
        last = max(starts[i] + sizes[i] // MIB for i in inner)
        primaries.append(f"start={first * per_mib}, size={(last - first) * per_mib}, type=5")
    script = "\n".join([f"label: {label}", "unit: sectors", ""] + primaries + logicals) + "\n"
    with open(out, "wb") as f:
        f.truncate(end_mib * MIB)
    if sector_size == 512:
        subprocess.run([tool("sfdisk"), "--no-reread", "--no-tell-kernel", "-q", out],
                       input=script, text=True, check=True, stdout=subprocess.DEVNULL)
    else:
        with tempfile.NamedTemporaryFile("w", suffix=".sfdisk", delete=False) as f:
            f.write(script)
        try:
            r = subprocess.run([tool("fdisk"), "-b", str(sector_size), out],
                               input=f"I\n{f.name}\nw\n", text=True, capture_output=True)
        finally:
            os.remove(f.name)
        if r.returncode != 0:
            raise RuntimeError(f"fdisk failed: {r.stderr}")
    placed = []
    with tempfile.TemporaryDirectory(prefix="disk-") as work:
        for p, start, size in zip(parts, starts, sizes):
            fill(out, start * MIB, p, work)
            placed.append((start * MIB, source_size(p["source"]), p["source"]))
    return placed


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--label", choices=("dos", "gpt"), required=True)
    ap.add_argument("--sector-size", type=int, choices=(512, 4096), default=512)
    ap.add_argument("--out", required=True)
    ap.add_argument("parts", nargs="+", metavar="PART")
    args = ap.parse_args()
    for start, size, source in make_disk(args.out, args.label, [parse_part(p) for p in args.parts],
                                         args.sector_size):
        print(start, size, source)
    return 0


if __name__ == "__main__":
    sys.exit(main())
