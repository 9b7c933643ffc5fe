#!/usr/bin/env python3
"""A plain, slow reading of an $MFT into trewint's listing, for the tests.

    reference_listing.py MFT [--volume IMAGE [--offset BYTES]]
                         [--usn-journal J] [--crlf] [--output FILE]

It reads the whole file into memory and walks it record by record with no
attempt at speed, so that the expected listings of the fixtures and of the
damaged copies come from a second, independent reading and not from trewint
itself.  After the MFT's rows come the names that only the folders' $I30
indexes and the change journal still hold.  MFT is the $MFT's bytes (as icat
copies it); --volume is the NTFS volume they came from (at --offset in the
image), from which the INDX blocks and the volume's own $UsnJrnl:$J are read;
--usn-journal a copy of $J, read instead of the volume's.  Prints the
summary figures on stderr: `slots damaged rows`, then the console's
"Change journal:" and "Folder indexes:" lines.
Ends with status 2 and "not an MFT" when record 0 is not readable.
"""
import argparse
import datetime
import struct
import sys

HEADER = ("EntryNumber,SequenceNumber,InUse,IsDirectory,ParentEntryNumber,"
          "ParentSequenceNumber,ParentPath,FileName,Extension,FileSize,Created,"
          "LastModified,RecordChanged,LastAccess,FnCreated,FnLastModified,"
          "FnRecordChanged,FnLastAccess,SiBeforeFn,NoFractions,Copied,ZoneIdentifier,Source")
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
        self.raw = bytes(r)  # as read, the sector ends put back
        self.seq = u16(r, 16)
        flags = u16(r, 22)
        self.in_use = bool(flags & 1)
        self.is_dir = bool(flags & 2)
        base = u64(r, 32)
        self.base = (base & 0xFFFFFFFFFFFF, base >> 48) if base else None
        self.si = None
        # (namespace, name, parent entry, parent seq, 4 times, name's UTF-16 bytes)
        self.names = []
        # (stream name, first vcn, size, resident bytes or None); and of the
        # non-resident $DATA pieces: (stream name, first vcn, data size,
        # initialized size, [(vcn, clusters, lcn or None)])
        self.data = []
        self.pieces = []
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
                                       struct.unpack_from("<4Q", v, 8),
                                       bytes(v[66:66 + 2 * v[64]])))
                elif kind == 0x80:
                    self.data.append((name, 0, vlen, bytes(v)))
            elif kind == 0x80:
                self.data.append((name, u64(a, 16), u64(a, 48), None))
                self.pieces.append((name, u64(a, 16), u64(a, 48), u64(a, 56), runs_of(a)))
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


def read_mft(mft):
    """Returns (slots, damaged, records, rows of the MFT, folder); raises
    ValueError when not an MFT.  folder(entry, seq) is the ParentPath a
    row with that parent gets, or None when no folder answers to it."""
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
                b.pieces += rec.pieces
                if b.si is None:
                    b.si = rec.si

    def listed(rec):
        names = [n for n in rec.names if n[0] in (0, 1, 3)]
        return names or [n for n in rec.names if n[0] == 2]

    def holds(entry, seq):
        rec = records.get(entry)
        return rec is not None and not rec.base and rec.is_dir and (
            rec.seq == seq or (not rec.in_use and rec.seq == (1 if seq == 65535 else seq + 1)))

    def folder(entry, seq, seen):
        rec = records.get(entry)
        ok = holds(entry, seq)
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
        for ns, name, pe, ps, fn, _ in names:
            parts.append(([str(pe), str(ps), folder(pe, ps, set()) if e != ROOT else "."],
                          name, fn))
        if not parts:
            parts_streams = ([["", "", ""], "", None])
        else:
            parts_streams = parts[0]
        for parent, name, fn in parts:
            rows.append(head + parent + [name, extension(name, rec.is_dir), str(file_size)] + si
                        + [when(t) for t in fn] + signs(rec.si, fn) + ["", "MFT"])
        if not parts:
            rows.append(head + ["", "", "", "", "", str(file_size)] + si + ["", "", "", ""]
                        + signs(rec.si, None) + ["", "MFT"])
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
                        + signs(rec.si, fn) + [zone, "MFT"])
    return slots, damaged, records, rows, lambda e, s: folder(e, s, set()), holds, listed



# --- Reading attributes' data on the volume ---------------------------------

def runs_of(a):
    """The run list of the non-resident attribute `a`: [(vcn, clusters,
    lcn or None for a sparse run)], or None when it does not decode."""
    try:
        vcn, at, lcn, out = u64(a, 16), u16(a, 32), 0, []
        while at < len(a) and a[at]:
            sizes = a[at]
            nl, no = sizes & 0xF, sizes >> 4
            if nl == 0 or at + 1 + nl + no > len(a):
                return None
            count = int.from_bytes(a[at + 1:at + 1 + nl], "little")
            if no:
                lcn += int.from_bytes(a[at + 1 + nl:at + 1 + nl + no], "little", signed=True)
                out.append((vcn, count, lcn))
            else:
                out.append((vcn, count, None))
            vcn += count
            at += 1 + nl + no
        return out
    except (struct.error, IndexError):
        return None


class Volume:
    """An NTFS volume's bytes: the image at `offset`."""

    def __init__(self, image, offset=0):
        self.bytes = memoryview(image)[offset:]
        boot = bytes(self.bytes[:512])
        self.cluster = u16(boot, 11) * boot[13]

    def read(self, runs, at, size, data_size):
        """Bytes [at, at + size) of the data whose `runs` are given, or None
        where a byte lies past the data, in a sparse run, in no run or past
        the volume."""
        if runs is None or at + size > data_size:
            return None
        out = bytearray()
        c = self.cluster
        while len(out) < size:
            pos = at + len(out)
            vcn = pos // c
            run = next((r for r in runs if r[0] <= vcn < r[0] + r[1]), None)
            if run is None or run[2] is None:
                return None
            take = min(size - len(out), (run[0] + run[1]) * c - pos)
            start = (run[2] + vcn - run[0]) * c + pos % c
            if start + take > len(self.bytes):
                return None
            out += self.bytes[start:start + take]
        return bytes(out)


def fixed_up(block, size):
    """The block with the ends of its 512-byte sectors put back, or None."""
    b = bytearray(block)
    usa_ofs, usa_cnt = u16(b, 4), u16(b, 6)
    if usa_cnt != size // 512 + 1 or usa_ofs + 2 * usa_cnt > size:
        return None
    array = [b[usa_ofs + 2 * k:usa_ofs + 2 * k + 2] for k in range(usa_cnt)]
    for k in range(1, usa_cnt):
        if b[k * 512 - 2:k * 512] != array[0]:
            return None
    for k in range(1, usa_cnt):
        b[k * 512 - 2:k * 512] = array[k]
    return bytes(b)


def attributes(raw):
    """(type, name, header bytes) of each attribute of a readable record."""
    off = u16(raw, 20)
    while off + 8 <= len(raw) and u32(raw, off) != 0xFFFFFFFF:
        length = u32(raw, off + 4)
        a = raw[off:off + length]
        yield u32(a, 0), a[u16(a, 10):u16(a, 10) + 2 * a[9]], a, off
        off += length


# --- The folders' indexes -----------------------------------------------------

I30 = "$I30".encode("utf-16-le")
LATEST_TIME = 189341280000000000  # 2201-01-01: later times are damage


def previous_sequence(q):
    """The sequence a record had before freeing it counted q up."""
    return None if q == 0 else 0xFFFF if q == 1 else q - 1


class Entry:
    """One index entry: its file, its $FILE_NAME's fields and its length."""

    def __init__(self, b, at):
        v = at + 16
        self.length = u16(b, at + 8)
        ref = u64(b, at)
        self.file = (ref & 0xFFFFFFFFFFFF, ref >> 48)
        pref = u64(b, v)
        self.parent = (pref & 0xFFFFFFFFFFFF, pref >> 48)
        self.times = struct.unpack_from("<4Q", b, v + 8)
        self.data_size = u64(b, v + 0x30)
        self.flags = u32(b, v + 0x38)
        self.units = b[v + 64]
        self.space = b[v + 65]
        self.name = bytes(b[v + 66:v + 66 + 2 * self.units])
        self.carved = False


def entry_at(b, at, end):
    """The entry at b[at:], its $FILE_NAME whole before `end`, or None."""
    if at > end or end - at < 16 + 66:
        return None
    length, key = u16(b, at + 8), u16(b, at + 10)
    name_bytes = 66 + 2 * b[at + 16 + 64]
    if length % 8 or key < name_bytes or 16 + key > length or 16 + name_bytes > end - at:
        return None
    return Entry(b, at)


def live_entries(b, first, used, out):
    """Appends the entries of the node b[first:used] up to its last one;
    returns where the walk stopped (`used` when it reached the last)."""
    at = first
    while at <= used and used - at >= 16:
        if u16(b, at + 12) & 2:
            return used
        e = entry_at(b, at, used)
        if e is None or e.length > used - at:
            return at
        out.append(e)
        at += e.length
    return at


def good_name(raw):
    units = struct.unpack(f"<{len(raw) // 2}H", raw)
    i = 0
    while i < len(units):
        u = units[i]
        if u in (0, 0x2F) or 0xDC00 <= u < 0xE000:
            return False
        if 0xD800 <= u < 0xDC00:
            if i + 1 == len(units) or not 0xDC00 <= units[i + 1] < 0xE000:
                return False
            i += 1
        i += 1
    return True


def carve(b, at, end, folder, in_use, out):
    """Appends the plausible entries at each 8-byte step of b[at:end]."""
    at = (at + 7) // 8 * 8
    # A freed folder's record counts one more than its entries keep, from
    # 0xFFFF (or an unused 0) on to 1.
    before = {0: (), 1: (0xFFFF, 0)}.get(folder[1], (folder[1] - 1,))
    parents = {folder} if in_use else {folder} | {(folder[0], s) for s in before}
    while at < end and end - at >= 16 + 66:
        e = entry_at(b, at, end)
        if (e is not None and e.parent in parents and e.space <= 3 and e.units
                and all(t < LATEST_TIME for t in e.times) and good_name(e.name)):
            e.carved = True
            out.append(e)
            at = (at + 16 + 66 + 2 * e.units + 7) // 8 * 8
        else:
            at += 8


def folder_index(rec, extensions, volume, record_size):
    """The entries of the index of folder `rec` (a readable base record with
    the directory flag), in the order found: the $INDEX_ROOT, the INDX
    blocks by VCN, the record's slack; a DOS name dropped where the file has
    another name in the index, the others last."""
    found = []
    me = (rec.entry, rec.seq)
    block_size = None
    allocation, bitmap = [], None
    for holder in [rec] + extensions:
        raw = holder.raw
        for kind, name, a, off in attributes(raw):
            if name != I30:
                continue
            resident = a[8] == 0
            if kind == 0x90 and resident and block_size is None:
                vlen, voff = u32(a, 16), u16(a, 20)
                if voff + vlen > len(a) or vlen < 32 or u32(a, voff) != 0x30:
                    continue
                v = off + voff
                block_size = u32(raw, v + 8)
                node = v + 16
                first, used = node + u32(raw, node), node + u32(raw, node + 4)
                carve_from = node + 16
                if rec.in_use and node + 16 <= first <= used <= v + vlen:
                    carve_from = live_entries(raw, first, used, found)
                carve(raw, carve_from, v + vlen, me, rec.in_use, found)
            elif kind == 0xA0 and not resident:
                allocation.append((u64(a, 16), u64(a, 48), u64(a, 56), runs_of(a)))
            elif kind == 0xB0 and bitmap is None:
                if resident:
                    vlen, voff = u32(a, 16), u16(a, 20)
                    if voff + vlen <= len(a):
                        bitmap = a[voff:voff + vlen]
                elif volume is not None:
                    bitmap = volume.read(runs_of(a), 0, u64(a, 48), u64(a, 48)) or b""
    # A piece whose run list does not decode holds no block.
    allocation = [p for p in allocation if p[3] is not None]
    sizes = [p for p in allocation if p[0] == 0]
    if volume is not None and sizes and block_size in [512 << k for k in range(8)]:
        runs = sorted(r for p in allocation for r in p[3])
        data_size, initialized = sizes[0][1], sizes[0][2]
        unit = 512 if block_size < volume.cluster else volume.cluster
        for i in range(initialized // block_size):
            at = i * block_size
            in_use = bitmap is None or (i // 8 < len(bitmap) and bitmap[i // 8] >> (i % 8) & 1)
            block = volume.read(runs, at, block_size, data_size)
            if block is None or block[:4] != b"INDX":
                continue
            block = fixed_up(block, block_size)
            if block is None or u64(block, 0x10) != at // unit:
                continue
            first, used = 0x18 + u32(block, 0x18), 0x18 + u32(block, 0x1C)
            carve_from = 0x28
            if in_use and rec.in_use and 0x28 <= first <= used <= block_size:
                carve_from = live_entries(block, first, used, found)
            carve(block, carve_from, block_size, me, rec.in_use, found)
    used = u32(rec.raw, 0x18)
    if u16(rec.raw, 0x14) <= used < record_size:
        carve(rec.raw, used, record_size, me, rec.in_use, found)
    if not rec.in_use:
        for e in found:
            e.carved = True
    named = {e.file for e in found if e.space != 2}
    return ([e for e in found if e.space != 2]
            + [e for e in found if e.space == 2 and e.file not in named])


def folder_indexes(records, volume, record_size):
    """(folder entry, entry) of the index of every folder: each readable base
    record with the directory flag, in use or not, by entry number."""
    extensions = {}
    for x in sorted(records):
        if records[x].base:
            extensions.setdefault(records[x].base, []).append(records[x])
    for e in sorted(records):
        rec = records[e]
        if rec.base or not rec.is_dir:
            continue
        for ent in folder_index(rec, extensions.get((e, rec.seq), []), volume, record_size):
            yield e, ent


# --- The change journal -------------------------------------------------------

class UsnRecord:
    def __init__(self, b, at, major):
        wide = major == 3
        self.offset = at
        self.major = major
        ref = u64(b, at + 8)
        self.file = (ref & 0xFFFFFFFFFFFF, ref >> 48)
        pref = u64(b, at + (0x18 if wide else 0x10))
        self.parent = (pref & 0xFFFFFFFFFFFF, pref >> 48)
        f = at + (0x28 if wide else 0x18)
        self.usn = u64(b, f)
        self.time = u64(b, f + 8)
        self.reasons = u32(b, f + 0x10)
        self.attributes = u32(b, f + 0x1C)
        n, o = u16(b, f + 0x20), u16(b, f + 0x22)
        self.name = bytes(b[at + o:at + o + n])


def usn_records(data, ranges):
    """The records of version 2 and 3 in the stretches `ranges` of the $J
    bytes `data`, and the counts (named, range records, damaged places).
    A zero length goes on at the next 4096-byte page; where no record can
    be, a damaged place is counted once and the reading goes on 8 bytes at
    a time."""
    out, ranges_seen, damaged = [], 0, 0
    for start, size in ranges:
        end = min(start + size, len(data))
        at, lost = start, False
        while at < end:
            left = end - at
            if not lost and left >= 4 and u32(data, at) == 0:
                at = min(end, (at // 4096 + 1) * 4096)
                continue
            kind = None
            if left >= 8:
                length, major = u32(data, at), u16(data, at + 4)
                header = {2: 0x3C, 3: 0x4C, 4: 0x40}.get(major)
                if header and header <= length <= min(left, 65616) and length % 8 == 0:
                    if major == 4:
                        if u16(data, at + 0x3C) * u16(data, at + 0x3E) <= length - 0x40:
                            kind = "range"
                    else:
                        f = at + (0x28 if major == 3 else 0x18)
                        n, o = u16(data, f + 0x20), u16(data, f + 0x22)
                        if n % 2 == 0 and o >= header and o + n <= length:
                            kind = "named"
            elif not any(data[at:end]):
                break
            if kind is None:
                if not lost:
                    damaged += 1
                lost = True
                at += 8
                continue
            if kind == "named":
                out.append(UsnRecord(data, at, major))
            else:
                ranges_seen += 1
            lost = False
            at += length
    return out, ranges_seen, damaged


def volume_journal(records, volume):
    """The $J of the volume's $Extend\\$UsnJrnl as (bytes, stored stretches),
    or None when the volume has none."""
    for e in sorted(records):
        rec = records[e]
        if rec.base or not rec.in_use or not any(
                n[1] == "$UsnJrnl" and n[2] == 11 for n in rec.names):
            continue
        for name, vcn, size, value in rec.data:
            if name == "$J" and vcn == 0 and value is not None:
                return value, [(0, len(value))]
        pieces = [p for p in rec.pieces if p[0] == "$J"]
        first = [p for p in pieces if p[1] == 0]
        if not first or any(p[4] is None for p in pieces):
            raise ValueError("the $J of $UsnJrnl cannot be read")
        runs = sorted(r for p in pieces for r in p[4])
        end = min(first[0][2], first[0][3])
        c = volume.cluster
        data = bytearray(end)
        stretches = []
        for vcn, count, lcn in runs:
            if lcn is None or vcn * c >= end:
                continue
            a, z = vcn * c, min(end, (vcn + count) * c)
            data[a:z] = volume.bytes[lcn * c:lcn * c + z - a]
            if stretches and stretches[-1][0] + stretches[-1][1] == a:
                stretches[-1] = (stretches[-1][0], z - stretches[-1][0])
            else:
                stretches.append((a, z - a))
        return bytes(data), stretches
    return None


def journal_paths(records, holds, folder):
    """The ParentPath of a journal record's parent, as the journal file
    writes it: the MFT's path of a folder the MFT holds; else the name and
    parent the journal's last record of that folder gives (not a record of
    the name it left), step by step; else the unknown marker."""
    def path(ref, named):
        chain, seen = [], set()
        while True:
            if holds(*ref):
                start = folder(*ref)
                break
            if ref not in named:
                start = f"[unknown {ref[0]}-{ref[1]}]"
                break
            if ref[0] == ROOT:
                start = "."
                break
            if ref in seen:
                start = f"[unknown {ref[0]}-{ref[1]}]"
                break
            seen.add(ref)
            name, ref = named[ref][0], named[ref][1]
            chain.append(name)
        return start + "".join("\\" + n for n in reversed(chain))
    return path


# --- The whole listing ----------------------------------------------------------

class Listing:
    """The rows trewint writes, and the figures of its console."""

    def __init__(self, mft, volume=None, usn_journal=None):
        (self.slots, self.damaged, records, rows, folder, holds,
         listed) = read_mft(mft)
        record_size = u32(mft, 28)
        # The names the MFT's rows list, by file, sequence, parent and
        # name; a record not in use answers to its sequence before too.
        listed_keys = set()
        for e, rec in records.items():
            if rec.base or not (rec.in_use or rec.names):
                continue
            seqs = [rec.seq] if rec.in_use else [rec.seq, previous_sequence(rec.seq)]
            for n in listed(rec):
                for q in seqs:
                    if q is not None:
                        listed_keys.add((e, q, n[2], n[3], n[5]))
        self.rows = rows
        self.mft_rows = len(rows)
        seen = set()

        def add(source, key, row):
            if key in listed_keys or (source, key) in seen:
                return False
            seen.add((source, key))
            self.rows.append(row)
            return True

        self.index_entries = self.index_carved = self.index_names = 0
        for _, ent in folder_indexes(records, volume, record_size):
            self.index_entries += 1
            self.index_carved += ent.carved
            name = utf16(ent.name)
            is_dir = bool(ent.flags & 0x10000000 or ent.flags & 0x10)
            pe, ps = ent.parent
            row = ([str(ent.file[0]), str(ent.file[1]), "", str(is_dir), str(pe), str(ps),
                    folder(pe, ps), name, extension(name, is_dir), str(ent.data_size),
                    "", "", "", ""] + [when(t) for t in ent.times]
                   + ["", "", "", "", "$I30 slack" if ent.carved else "$I30"])
            if add(row[-1], (*ent.file, pe, ps, ent.name), row):
                self.index_names += 1

        self.journal = None  # why none was read, or the records' counts
        if usn_journal is not None:
            stream = (usn_journal, [(0, len(usn_journal))])
        elif volume is not None:
            try:
                stream = volume_journal(records, volume)
            except ValueError as e:
                # The listing goes on without it (unless a journal file
                # was asked for); the console says why, in trewint's words.
                stream = None
                self.journal = f"not read: {e}"
            else:
                if stream is None:
                    self.journal = "none on the volume"
        else:
            stream = None
            self.journal = ("not read: the MFT was given alone "
                            "(usn_journal_file can name a copy of its $J)")
        self.journal_names = 0
        if stream is not None:
            found, ranges, damaged = usn_records(*stream)
            self.journal = (len(found) + ranges + damaged, damaged, ranges)
            named = {}
            for r in found:
                if r.attributes & 0x10 and not r.reasons & 0x1000 and r.name:
                    named[r.file] = (utf16(r.name), r.parent)
            path = journal_paths(records, holds, folder)
            keys = {}
            for r in found:
                keys.setdefault((*r.file, *r.parent, r.name), []).append(r)
            kept = [k for k in keys if k not in listed_keys]
            # When the journal saw the file made, among the records of the
            # names it gives rows for.
            rows_of = set(kept)
            created = {}
            for r in found:
                if r.reasons & 0x100 and (*r.file, *r.parent, r.name) in rows_of:
                    created.setdefault(r.file, r.time)
            for k in kept:
                first, last = keys[k][0], keys[k][-1]
                name = utf16(k[4])
                is_dir = bool(first.attributes & 0x10)
                row = ([str(k[0]), str(k[1]), "", str(is_dir), str(k[2]), str(k[3]),
                        path((k[2], k[3]), named), name, extension(name, is_dir), "",
                        when(created.get((k[0], k[1]), 0)), when(last.time)]
                       + [""] * 10 + ["$UsnJrnl"])
                self.rows.append(row)
                self.journal_names += 1

    def console(self):
        """The console's lines of the change journal and folder indexes."""
        if isinstance(self.journal, str):
            first = f"Change journal: {self.journal}."
        else:
            records, damaged, ranges = self.journal
            first = (f"Change journal: {records} records ({damaged} damaged, {ranges} range "
                     f"records), {self.journal_names} names not in the MFT.")
        return [first, f"Folder indexes: {self.index_entries} entries, {self.index_carved} "
                       f"from slack, {self.index_names} names not in the MFT."]

    def text(self, end="\n"):
        return (HEADER + end + "".join(",".join(quote(c) for c in row) + end
                                       for row in self.rows)).encode("utf-8", "surrogatepass")


def listing(mft, volume=None, usn_journal=None):
    """Returns (slots, damaged, rows); raises ValueError when not an MFT."""
    got = Listing(mft, volume, usn_journal)
    return got.slots, got.damaged, got.rows


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("mft")
    ap.add_argument("--volume")
    ap.add_argument("--offset", type=int, default=0)
    ap.add_argument("--usn-journal")
    ap.add_argument("--crlf", action="store_true")
    ap.add_argument("--output")
    args = ap.parse_args()
    with open(args.mft, "rb") as f:
        data = f.read()
    volume = journal = None
    if args.volume:
        with open(args.volume, "rb") as f:
            volume = Volume(f.read(), args.offset)
    if args.usn_journal:
        with open(args.usn_journal, "rb") as f:
            journal = f.read()
    try:
        got = Listing(data, volume, journal)
    except ValueError as e:
        print(e, file=sys.stderr)
        return 2
    text = got.text("\r\n" if args.crlf else "\n")
    if args.output:
        with open(args.output, "wb") as out:
            out.write(text)
    else:
        sys.stdout.buffer.write(text)
    print(got.slots, got.damaged, len(got.rows), file=sys.stderr)
    for line in got.console():
        print(line, file=sys.stderr)
    return 0


if __name__ == "__main__":
    sys.exit(main())
