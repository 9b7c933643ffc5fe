#!/usr/bin/env python3
"""Writes an $MFT of a large volume for the benchmark, shaped like a real one.

    make_bench_mft.py --records 1000000 --out bench/data/MFT_1M.bin
                      [--template tests/ntfs/fixture/MFT.bin] [--seed 1]

The first 64 records (the system files and the reserved records) are those
of the template (free slots where it has fewer), the $MFT of a volume made by mkntfs and ntfs-3g; record 0's
sizes are set to the new file's.  The rest are laid out as ntfs-3g lays out
its own records (header, update sequence array, $STANDARD_INFORMATION,
$FILE_NAME, $DATA or an empty $INDEX_ROOT "$I30", end marker, fixups at
512-byte strides): about 5 % folders in a tree up to 12 deep, Win32 names with a
DOS name beside a fifth of them, names in other scripts, resident and
non-resident data, Zone.Identifier streams, hard links, deleted files and
folders, records whose extra names and streams sit in an extension record
(with a resident $ATTRIBUTE_LIST in the base), and free slots.  The same
arguments give the same bytes.
"""
import argparse
import random
import struct
import sys

RECORD = 1024
END = b"\xff\xff\xff\xff\x00\x00\x00\x00"
T0 = 131000000000000000  # 2016-02-18, in 100 ns since 1601

WORDS = ("report invoice contract budget minutes letter scan photo draft notes agenda summary "
         "backup setup readme license manual statement payroll salary merger offshore memo "
         "forecast presentation schedule plan review audit claim order receipt").split()
NAMES = "anna jmarsh tanaka akowalska peter maria li wei olga ahmed".split()
OTHER = ["Отчёт", "Договор", "報告書", "会议记录", "تقرير", "שלום", "Ελληνικά", "İstanbul",
         "Straße", "café", "😀 photo", "𝒳 math"]
EXTS = [".docx", ".xlsx", ".pdf", ".txt", ".jpg", ".png", ".dll", ".exe", ".log", ".tmp",
        ".msg", ".zip", ".csv", ".xml", ".json", ".lnk", ".ini", ""]


def align8(n):
    return (n + 7) & ~7


def resident(kind, value, attr_id, name="", indexed=0):
    n = name.encode("utf-16-le")
    voff = align8(24 + len(n))
    length = align8(voff + len(value))
    head = struct.pack("<IIBBHHHIHBB", kind, length, 0, len(name), 24, 0, attr_id, len(value),
                       voff, indexed, 0)
    return (head + n).ljust(voff, b"\0") + value.ljust(length - voff, b"\0")


def nonresident(size, lcn, attr_id, name=""):
    clusters = max(1, (size + 4095) // 4096)
    runs = struct.pack("<BHI", 0x42, clusters, lcn) + b"\0" * 2 if clusters < 65536 else None
    n = name.encode("utf-16-le")
    roff = align8(64 + len(n))
    length = align8(roff + len(runs))
    head = struct.pack("<IIBBHHHQQHHIQQQ", 0x80, length, 1, len(name), 64, 0, attr_id, 0,
                       clusters - 1, roff, 0, 0, clusters * 4096, size, size)
    return (head + n).ljust(roff, b"\0") + runs.ljust(length - roff, b"\0")


def standard_information(times):
    return resident(0x10, struct.pack("<4QIIIIIIQQ", *times, 0x20, 0, 0, 0, 0x100, 0, 0, 0), 0)


def file_name(parent, pseq, name, times, namespace, attr_id, size=0, is_dir=False):
    u = name.encode("utf-16-le")
    value = struct.pack("<Q4QQQIIBB", parent | (pseq << 48), *times, align8(size), size,
                        0x10000000 if is_dir else 0x20, 0, len(u) // 2, namespace) + u
    return resident(0x30, value, attr_id, indexed=1)


EMPTY_I30 = struct.pack("<IIIB3x", 0x30, 1, 4096, 1) + struct.pack("<IIII", 16, 32, 32, 0) + \
    struct.pack("<QHHI", 0, 16, 0, 2)


def record(entry, seq, flags, attrs, base=0, links=1):
    body = b"".join(attrs) + END
    used = 56 + len(body)
    if used > RECORD:
        raise ValueError(f"record {entry} is {used} bytes")
    head = struct.pack("<4sHHQHHHHIIQHHI", b"FILE", 48, 3, 0, seq, links, 56, flags, used, RECORD,
                       base, 8, 0, entry)
    r = bytearray((head + struct.pack("<HHH", 1, 0, 0) + b"\0\0" + body).ljust(RECORD, b"\0"))
    usn = struct.pack("<H", (entry % 65000) + 1)
    r[48:50] = usn
    r[50:52], r[510:512] = r[510:512], usn
    r[52:54], r[1022:1024] = r[1022:1024], usn
    return bytes(r)


def attribute_list(entries):
    out = b""
    for kind, name, base_ref, attr_id in entries:
        n = name.encode("utf-16-le")
        length = align8(26 + len(n))
        out += struct.pack("<IHBBQQH", kind, length, len(name), 26, 0, base_ref, attr_id).ljust(26, b"\0") \
            + n.ljust(length - 26, b"\0")
    return resident(0x20, out, 9)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--records", type=int, default=1000000)
    ap.add_argument("--out", required=True)
    ap.add_argument("--template", default="tests/ntfs/fixture/MFT.bin")
    ap.add_argument("--seed", type=int, default=1)
    args = ap.parse_args()
    rnd = random.Random(args.seed)
    with open(args.template, "rb") as f:
        system = bytearray(f.read(64 * RECORD).ljust(64 * RECORD, b"\0"))
    # Record 0's $DATA: the new size, in place (the run list stays the
    # template's, as the volume itself is not part of the benchmark).
    off = struct.unpack_from("<H", system, 20)[0]
    while struct.unpack_from("<I", system, off)[0] != 0x80:
        off += struct.unpack_from("<I", system, off + 4)[0]
    struct.pack_into("<QQQ", system, off + 40, args.records * RECORD, args.records * RECORD,
                     args.records * RECORD)

    dirs = [(5, 5, 0)]  # (entry, seq, depth)
    out = open(args.out, "wb")
    out.write(system)
    lcn = 100000
    entry = 64
    batch = []
    while entry < args.records:
        roll = rnd.random()
        if roll < 0.004:  # a free slot, never used
            batch.append(b"\0" * RECORD)
            entry += 1
            continue
        seq = rnd.choice((1, 1, 1, 2, 3, 7))
        t = T0 + rnd.randrange(3 * 10**15)
        times = (t, t + rnd.randrange(10**14), t + rnd.randrange(10**14), t + rnd.randrange(10**15))
        parent, pseq, depth = dirs[rnd.randrange(len(dirs))] if len(dirs) < 50 or rnd.random() < 0.3 \
            else dirs[-1 - rnd.randrange(min(len(dirs), 2000))]
        deleted = rnd.random() < 0.05
        is_dir = rnd.random() < 0.08 and depth < 12
        word = rnd.choice(OTHER) if rnd.random() < 0.03 else rnd.choice(WORDS)
        if is_dir:
            name = rnd.choice((word.capitalize(), f"{word}_{rnd.randrange(100)}", rnd.choice(NAMES)))
        else:
            name = f"{word}{rnd.choice(('', '_', ' ', '-'))}{rnd.randrange(10000)}{rnd.choice(EXTS)}"
        size = 0 if is_dir else rnd.choice((0, rnd.randrange(400), rnd.randrange(60000),
                                            rnd.randrange(5 * 10**6)))
        attrs = [standard_information(times), file_name(parent, pseq, name, times, 1, 2, size, is_dir)]
        if not is_dir and rnd.random() < 0.2:
            short = "".join(c for c in word.upper() if c.isascii() and c.isalnum())[:6] or "FILE"
            dos = short + "~1" + (name[name.rfind("."):][:4].upper() if "." in name else "")
            attrs[1] = file_name(parent, pseq, name, times, 1, 2, size)
            attrs.append(file_name(parent, pseq, dos, times, 2, 3, size))
        if is_dir:
            attrs.append(resident(0x90, EMPTY_I30, 4, "$I30"))
        elif size < 400:
            attrs.append(resident(0x80, bytes(size), 4))
        else:
            attrs.append(nonresident(size, lcn, 4))
            lcn += (size + 4095) // 4096
        links = 1
        if not is_dir and rnd.random() < 0.005:
            p2 = dirs[rnd.randrange(len(dirs))]
            attrs.insert(2, file_name(p2[0], p2[1], "link to " + name, times, 1, 5, size))
            links = 2
        if not is_dir and rnd.random() < 0.01:
            attrs.append(resident(0x80, b"[ZoneTransfer]\r\nZoneId=3\r\n", 6, "Zone.Identifier"))
        flags = (0 if deleted else 1) | (2 if is_dir else 0)
        if len(attrs) == 3 and size >= 400 and rnd.random() < 0.001 and entry + 1 < args.records:
            # Names and a stream that did not fit: in the next record.
            ext_attrs = [file_name(parent, pseq, f"{name} ({i})", times, 1, 10 + i, size)
                         for i in range(4)]
            ext_attrs.append(resident(0x80, b"x" * 100, 20, "extra stream"))
            base_ref = entry | (seq << 48)
            al = [(0x10, "", base_ref, 0), (0x30, "", base_ref, 2)] + \
                 [(0x30, "", (entry + 1) | (1 << 48), 10 + i) for i in range(4)] + \
                 [(0x80, "", base_ref, 4), (0x80, "extra stream", (entry + 1) | (1 << 48), 20)]
            attrs = attrs[:2] + [attribute_list(al)] + attrs[2:]
            batch.append(record(entry, seq, flags, attrs, links=links + 4))
            batch.append(record(entry + 1, 1, flags & 1, ext_attrs, base=base_ref, links=0))
            entry += 2
        else:
            batch.append(record(entry, seq, flags, attrs, links=links))
            entry += 1
        if is_dir:
            # A deleted folder's sequence number is one more than its files
            # still refer to; the live ones are used as parents.
            if deleted:
                pass
            else:
                dirs.append((entry - 1, seq, depth + 1))
        if len(batch) >= 4096:
            out.write(b"".join(batch))
            batch.clear()
    out.write(b"".join(batch))
    out.close()
    print(f"{args.out}: {args.records} records, {len(dirs)} folders", file=sys.stderr)
    return 0


if __name__ == "__main__":
    sys.exit(main())
