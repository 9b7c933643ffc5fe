#!/usr/bin/env python3
"""A plain, slow reading of an $MFT into trewint's listing, for the tests.

    reference_listing.py MFT [--crlf] [--output FILE]

It reads the whole file into memory and walks it record by record with no
attempt at speed, so that the expected listings of the fixtures and of the
damaged copies come from a second, independent reading and not from trewint
itself.  Prints the two summary figures on stderr: `slots damaged`.
Ends with status 2 and "not an MFT" when record 0 is not readable.
"""
import argparse
import datetime
import struct
import sys

HEADER = ("EntryNumber,SequenceNumber,InUse,IsDirectory,ParentEntryNumber,"
          "ParentSequenceNumber,ParentPath,FileName,Extension,FileSize,Created,"
          "LastModified,RecordChanged,LastAccess,FnCreated,FnLastModified,"
          "FnRecordChanged,FnLastAccess,SiBeforeFn,NoFractions,Copied,ZoneIdentifier")
ROOT = 5


class Damaged(Exception):
    pass


def u16(b, o):
    return struct.unpack_from("<H", b, o)[0]


def u32(b, o):
    return struct.unpack_from("<I", b, o)[0]


def u64(b, o):
    return struct.unpack_from("<Q", b, o)[0]


def utf16(raw):
    """UTF-16LE to str; an unpaired surrogate becomes U+FFFD."""
    units = struct.unpack(f"<{len(raw) // 2}H", raw)
    out, i = [], 0
    while i < len(units):
        u = units[i]
        if 0xD800 <= u < 0xDC00 and i + 1 < len(units) and 0xDC00 <= units[i + 1] < 0xE000:
            out.append(chr(0x10000 + ((u - 0xD800) << 10) + (units[i + 1] - 0xDC00)))
            i += 2
            continue
        out.append("\ufffd" if 0xD800 <= u < 0xE000 else chr(u))
        i += 1
    return "".join(out)


TICKS_TO_10000 = ((datetime.date(9999, 12, 31) - datetime.date(1601, 1, 1)).days + 1) * 86400 * 10**7


def when(ticks):
    """100-ns ticks since 1601 as UTC text; empty for 0 or past 9999."""
    if ticks == 0 or ticks >= TICKS_TO_10000:
        return ""
    t = datetime.datetime(1601, 1, 1) + datetime.timedelta(seconds=ticks // 10**7)
    return t.strftime("%Y-%m-%d %H:%M:%S") + ".%07d" % (ticks % 10**7)


class Record:
    def __init__(self, entry, raw, size):
        if raw[:4] != b"FILE":
            raise Damaged("signature")
        r = bytearray(raw)
        usa_ofs, usa_cnt = u16(r, 4), u16(r, 6)
        if usa_cnt != size // 512 + 1 or usa_ofs + 2 * usa_cnt > size:
            raise Damaged("update sequence array")
        usn = r[usa_ofs:usa_ofs + 2]
        for k in range(1, usa_cnt):
            end = k * 512
            if r[end - 2:end] != usn:
                raise Damaged("fixup")
            r[end - 2:end] = r[usa_ofs + 2 * k:usa_ofs + 2 * k + 2]
        self.entry = entry
        self.seq = u16(r, 16)
        flags = u16(r, 22)
        self.in_use = bool(flags & 1)
        self.is_dir = bool(flags & 2)
        base = u64(r, 32)
        self.base = (base & 0xFFFFFFFFFFFF, base >> 48) if base else None
        self.si = None
        self.names = []    # (namespace, name, parent entry, parent seq, 4 times)
        self.data = []     # (stream name, first vcn, size, resident bytes or None)
        off = u16(r, 20)
        while True:
            if off + 4 > size:
                raise Damaged("no end marker")
            kind = u32(r, off)
            if kind == 0xFFFFFFFF:
                break
            if off + 8 > size:
                raise Damaged("attribute header")
            length = u32(r, off + 4)
            if length == 0 or off + length > size:
                raise Damaged("attribute length")
            a = r[off:off + length]
            resident = a[8] == 0
            if length < (24 if resident else 64):
                raise Damaged("attribute too short")
            name = utf16(a[u16(a, 10):u16(a, 10) + 2 * a[9]])
            if resident:
                vlen, voff = u32(a, 16), u16(a, 20)
                if voff + vlen > length:
                    raise Damaged("value leaves attribute")
                v = a[voff:voff + vlen]
                if kind == 0x10:
                    if vlen < 32:
                        raise Damaged("short standard information")
                    if self.si is None:
                        self.si = struct.unpack_from("<4Q", v, 0)
                elif kind == 0x30:
                    if vlen < 66 or vlen < 66 + 2 * v[64]:
                        raise Damaged("short file name")
                    pref = u64(v, 0)
                    self.names.append((v[65], utf16(v[66:66 + 2 * v[64]]),
                                       pref & 0xFFFFFFFFFFFF, pref >> 48,
                                       struct.unpack_from("<4Q", v, 8)))
                elif kind == 0x80:
                    self.data.append((name, 0, vlen, bytes(v)))
            elif kind == 0x80:
                self.data.append((name, u64(a, 16), u64(a, 48), None))
            off += length


def signs(si, fn):
    """SiBeforeFn, NoFractions, Copied: 'True', 'False' or '' where a time
    they need is missing (no attribute, zero, or past 9999)."""
    def have(t):
        return when(t) != ""
    out = ["", "", ""]
    if si is None:
        return out
    created, modified = si[0], si[1]
    if have(created) and fn is not None and have(fn[0]):
        out[0] = str(created < fn[0])
    present = [t for t in (created, modified) if have(t)]
    if present:
        out[1] = str(any(t % 10**7 == 0 for t in present))
    if have(created) and have(modified):
        out[2] = str(modified < created)
    return out


def zone_text(value):
    """A Zone.Identifier stream's bytes as the listing shows them."""
    if value is None:
        return "(non-resident)"
    out = []
    for b in value:
        if b == 13:
            out.append("\\r")
        elif b == 10:
            out.append("\\n")
        elif b in (0x81, 0x8D, 0x8F, 0x90, 0x9D):
            out.append("\\x%02x" % b)
        else:
            out.append(bytes([b]).decode("cp1252"))
    return "".join(out)


def quote(field):
    if any(c in field for c in ',"\r\n'):
        return '"' + field.replace('"', '""') + '"'
    return field


def extension(name, is_dir):
    dot = name.rfind(".")
    return "" if is_dir or dot <= 0 else name[dot:]


def listing(mft):
    """Returns (slots, damaged, rows); raises ValueError when not an MFT."""
    if len(mft) < 4 or mft[:4] != b"FILE" or len(mft) < 32:
        raise ValueError("not an MFT")
    size = u32(mft, 28)
    if size < 512 or size > 65536 or size & (size - 1) or len(mft) < size:
        raise ValueError("not an MFT")
    slots = len(mft) // size
    records, damaged = {}, 0
    for e in range(slots):
        raw = mft[e * size:(e + 1) * size]
        if not any(raw):
            continue
        try:
            records[e] = Record(e, raw, size)
        except (Damaged, struct.error, IndexError):
            if e == 0:
                raise ValueError("not an MFT")
            damaged += 1
    if 0 not in records:
        raise ValueError("not an MFT")
    # Extension records' attributes join their base, in entry order.
    for e in sorted(records):
        rec = records[e]
        if rec.base:
            b = records.get(rec.base[0])
            if b and not b.base and b.seq == rec.base[1]:
                b.names += rec.names
                b.data += rec.data
                if b.si is None:
                    b.si = rec.si

    def listed(rec):
        names = [n for n in rec.names if n[0] in (0, 1, 3)]
        return names or [n for n in rec.names if n[0] == 2]

    def folder(entry, seq, seen):
        rec = records.get(entry)
        ok = rec is not None and not rec.base and rec.is_dir and (
            rec.seq == seq or (not rec.in_use and rec.seq == (1 if seq == 65535 else seq + 1)))
        if ok and entry == ROOT:
            return "."
        if not ok or entry in seen or not listed(rec):
            return f"[unknown {entry}-{seq}]"
        first = listed(rec)[0]
        return folder(first[2], first[3], seen | {entry}) + "\\" + first[1]

    rows = []
    for e in sorted(records):
        rec = records[e]
        if rec.base or not (rec.in_use or rec.names):
            continue
        si = [when(t) for t in (rec.si or (0, 0, 0, 0))]
        size_of, value_of = {}, {}
        for name, vcn, sz, value in rec.data:
            if vcn == 0 and name not in size_of:
                size_of[name] = sz
                value_of[name] = value
        file_size = 0 if rec.is_dir else size_of.get("", 0)
        head = [str(e), str(rec.seq), str(rec.in_use), str(rec.is_dir)]
        names = listed(rec)
        parts = []
        for ns, name, pe, ps, fn in names:
            parts.append(([str(pe), str(ps), folder(pe, ps, set()) if e != ROOT else "."],
                          name, fn))
        if not parts:
            parts_streams = ([["", "", ""], "", None])
        else:
            parts_streams = parts[0]
        for parent, name, fn in parts:
            rows.append(head + parent + [name, extension(name, rec.is_dir), str(file_size)] + si
                        + [when(t) for t in fn] + signs(rec.si, fn) + [""])
        if not parts:
            rows.append(head + ["", "", "", "", "", str(file_size)] + si + ["", "", "", ""]
                        + signs(rec.si, None) + [""])
        seen = set()
        for sname, vcn, sz, _ in rec.data:
            if not sname or sname in seen:
                continue
            seen.add(sname)
            parent, name, fn = parts_streams
            text = f"{name}:{sname}"
            zone = zone_text(value_of.get(sname)) if sname.lower() == "zone.identifier" else ""
            rows.append(head + parent + [text, extension(text, False), str(size_of.get(sname, 0))]
                        + si + ([when(t) for t in fn] if fn else ["", "", "", ""])
                        + signs(rec.si, fn) + [zone])
    return slots, damaged, rows


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("mft")
    ap.add_argument("--crlf", action="store_true")
    ap.add_argument("--output")
    args = ap.parse_args()
    with open(args.mft, "rb") as f:
        data = f.read()
    try:
        slots, damaged, rows = listing(data)
    except ValueError as e:
        print(e, file=sys.stderr)
        return 2
    end = "\r\n" if args.crlf else "\n"
    text = HEADER + end + "".join(",".join(quote(c) for c in row) + end for row in rows)
    if args.output:
        with open(args.output, "wb") as out:
            out.write(text.encode("utf-8", "surrogatepass"))
    else:
        sys.stdout.buffer.write(text.encode("utf-8", "surrogatepass"))
    print(slots, damaged, len(rows), file=sys.stderr)
    return 0


if __name__ == "__main__":
    sys.exit(main())
