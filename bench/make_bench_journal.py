#!/usr/bin/env python3
"""Writes a change journal stream ($UsnJrnl:$J, as a copier takes it out of a
volume) for timing trewint's journal reader.

  make_bench_journal.py OUT [--size-mb 1024] [--head-mb 64] [--seed 1]

The file starts with --head-mb of zeros (the part NTFS has freed; a hole in
the file where the file system allows one), then records of version 2
(mostly), 3 and 4 laid as NTFS lays them: 8-byte aligned, a record that
would cross a 4096-byte page starting the next one.  The files and folders
named form a tree: folders made in folders, files made, written, renamed
and deleted in them, some folders deleted and made again.  One page in a
thousand holds a few damaged bytes.  1024 distinct pages (4 MiB) are made
and repeated to the size asked; the same arguments give the same bytes.
Prints the number of records of each kind written, as
`records: N named, R range, D damaged places`.
"""
import argparse
import random
import struct

PAGE = 4096
WORDS = ("budget report invoice draft notes photo scan contract minutes "
         "letter summary plan review backup archive export project client "
         "Tern Harbour Ashby Kowalski Müller Ørsted 東京 Ελλάδα").split()
EXTS = (".docx", ".xlsx", ".pdf", ".txt", ".jpg", ".png", ".zip", ".tmp", "")
REASONS = (0x100, 0x80000100, 0x2, 0x80000002, 0x1000, 0x2000, 0x80002000,
           0x200, 0x80000200, 0x8000, 0x800)


def record(major, file_ref, parent_ref, usn, time, reasons, attributes, name):
    encoded = name.encode("utf-16-le")
    header = 0x3C if major == 2 else 0x4C
    length = (header + len(encoded) + 7) & ~7
    if major == 2:
        head = struct.pack("<IHHQQqQIIII HH", length, 2, 0, file_ref,
                           parent_ref, usn, time, reasons, 0, 0x105,
                           attributes, len(encoded), header)
    else:
        head = struct.pack("<IHHQQQQqQIIII HH", length, 3, 0, file_ref, 0,
                           parent_ref, 0, usn, time, reasons, 0, 0x105,
                           attributes, len(encoded), header)
    data = head + encoded
    return data + b"\0" * (length - len(data))


def range_record(file_ref, usn, extents):
    length = 0x40 + 16 * extents
    data = struct.pack("<IHHQQQQqIIIHH", length, 4, 0, file_ref, 0, 0, 0, usn,
                       0x2, 0, 0, extents, 16)
    for i in range(extents):
        data += struct.pack("<qq", 4096 * i, 4096)
    return data


def reference(entry, sequence):
    return entry | sequence << 48


def pages(rng, count):
    """`count` pages of records; returns (bytes, named, ranges, damaged)."""
    out = bytearray()
    named = ranges = damaged = 0
    folders = [reference(5, 5)]
    next_entry = 1000
    time = 133444616000000000
    page = bytearray()
    for p in range(count):
        page = bytearray()
        if p % 1000 == 999:
            page += bytes([0xEE]) * 24
            damaged += 1
        while True:
            time += rng.randrange(1, 2000000)
            kind = rng.random()
            # A tree of a few hundred folders, a few levels deep.
            parent = rng.choice(folders[:300])
            usn = len(out) + len(page)
            if kind < 0.02:
                data = range_record(reference(next_entry, 1), usn, rng.randrange(1, 4))
            else:
                if kind < 0.08:
                    entry_ref = reference(next_entry, rng.randrange(1, 9))
                    attributes = 0x10
                    name = rng.choice(WORDS) + str(rng.randrange(100))
                else:
                    entry_ref = reference(rng.randrange(1000, 200000),
                                          rng.randrange(1, 9))
                    attributes = rng.choice((0x20, 0x2020, 0x80, 0x26))
                    name = (rng.choice(WORDS) + " " + rng.choice(WORDS) +
                            str(rng.randrange(1000)) + rng.choice(EXTS))
                reasons = (0x80000100 if attributes == 0x10 else
                           rng.choice(REASONS))
                data = record(3 if kind > 0.9 else 2, entry_ref, parent, usn,
                              time, reasons, attributes, name)
            if len(page) + len(data) > PAGE:
                break
            page += data
            if kind >= 0.02 and kind < 0.08:
                folders.append(entry_ref)
                next_entry += 1
            if data[4] == 4:
                ranges += 1
            else:
                named += 1
        out += page + b"\0" * (PAGE - len(page))
    return bytes(out), named, ranges, damaged


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("out")
    parser.add_argument("--size-mb", type=int, default=1024)
    parser.add_argument("--head-mb", type=int, default=64)
    parser.add_argument("--seed", type=int, default=1)
    args = parser.parse_args()
    rng = random.Random(args.seed)
    block, named, ranges, damaged = pages(rng, 1024)
    repeats = max(1, args.size_mb * (1 << 20) // len(block))
    with open(args.out, "wb") as f:
        f.truncate(args.head_mb << 20)
        f.seek(args.head_mb << 20)
        for _ in range(repeats):
            f.write(block)
    print("records: %d named, %d range, %d damaged places" %
          (named * repeats, ranges * repeats, damaged * repeats))


if __name__ == "__main__":
    main()
