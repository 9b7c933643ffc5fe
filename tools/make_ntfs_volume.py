#!/usr/bin/env python3
"""Makes a small NTFS volume with mkntfs, fills it through ntfs-3g (FUSE) and
copies its $MFT out with sleuthkit's icat.

    make_ntfs_volume.py --tree varied|example|bench|small|indexes [--big-folder N]
                        [--files N] [--size-mb N] [--sector-size 512|4096]
                        [--fragment-mft] --image VOLUME.img --mft MFT.bin

The varied tree holds what a listing has to get right: nested folders, names
in several scripts and outside the BMP, commas and quotes, hard links across
folders, alternate data streams, a DOS name, resident, non-resident, empty and
sparse files, set time stamps, a file whose names and one whose streams need
extension records, and deleted files and folders.  --big-folder adds a folder
of N small files.  The example tree looks like a user's disk and feeds the
demo.  The bench tree has --files names shaped like the benchmark's MFT.
The small tree is a handful of files, for volumes that are placed in disk
images.  The indexes tree leaves old entries behind in folder indexes: a
folder of hundreds of files with a third of them deleted, folders that
grew past their record and shrank again, renamed files, DOS names.

--sector-size 4096 makes a volume of 4096-byte sectors; mkntfs has no
setting of its own for the MFT record size and makes records of a sector
there, 4 KiB.  --fragment-mft leaves the $MFT in hundreds of pieces, its
run list continued in an extension record through record 0's
$ATTRIBUTE_LIST (see fragment_mft); the volume is then full.

Needs root, /dev/fuse, mkntfs, ntfs-3g and icat.  Ends with status 77 and a
line on stderr when FUSE or a tool is not there, so that a test can skip.
"""
import argparse
import datetime
import os
import random
import shutil
import struct
import subprocess
import sys
import tempfile

SKIP = 77

EPOCH_1601 = datetime.datetime(1601, 1, 1, tzinfo=datetime.timezone.utc)


def ns_of(text):
    """'2019-05-13 14:41:07.1234567' (UTC) in ns since 1970."""
    whole, _, frac = text.partition(".")
    t = datetime.datetime.strptime(whole, "%Y-%m-%d %H:%M:%S").replace(
        tzinfo=datetime.timezone.utc)
    return int(t.timestamp()) * 10**9 + int((frac + "0000000")[:7]) * 100


def set_times(path, modified, accessed=None, created=None):
    """Sets the standard times of a file; created via ntfs-3g's xattr."""
    m = ns_of(modified)
    a = ns_of(accessed) if accessed else m
    os.utime(path, ns=(a, m), follow_symlinks=False)
    if created:
        ticks = ns_of(created) // 100 + 116444736000000000
        os.setxattr(path, "system.ntfs_crtime", struct.pack("<Q", ticks))


def write(path, data=b""):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def stream(path, name, data):
    with open(f"{path}:{name}", "wb") as f:
        f.write(data)


def varied_tree(root, big_folder):
    j = lambda *p: os.path.join(root, *p)
    rnd = random.Random(10)
    # Nested folders with ordinary files: resident (small) and non-resident.
    for d in ("Users/Public/Documents/Drafts", "Users/anna/Desktop",
              "Users/anna/Downloads", "Program Files/Tool/bin", "Data/2019/Q1"):
        os.makedirs(j(d), exist_ok=True)
    write(j("Users/anna/Desktop/notes.txt"), b"small, resident\n")
    write(j("Users/anna/Downloads/setup.exe"), bytes(rnd.randrange(256) for _ in range(70000)))
    write(j("Users/Public/Documents/Drafts/letter.docx"), b"x" * 5000)
    write(j("Program Files/Tool/bin/tool.dll"), b"MZ" + b"\0" * 3000)
    write(j("Data/2019/Q1/archive.tar.gz"), b"\x1f\x8b" + b"z" * 1500)
    write(j("Data/empty.bin"))
    # Names: scripts, characters outside the BMP, CSV specials, dots.
    for name in ("Ελληνικά έγγραφα.txt", "Отчёт за 2019.docx", "会议记录.pdf",
                 "تقرير.doc", "שלום.txt", "İstanbul.txt", "Straße.odt",
                 "🎉 party.jpg", "𝒳 math.tex", "café, crème.txt",
                 'say "hi".txt', "a,b,c.csv", '"quoted"', ".hidden",
                 "noext", "two.dots.tar.bz2", "ends with dot.", "semi;colon.txt",
                 "tab\there.txt", "  spaces  .txt"):
        write(j("Data", name), name.encode() + b"\n")
    os.makedirs(j("Data/Папка, \"с\" кавычками/內部"), exist_ok=True)
    write(j("Data/Папка, \"с\" кавычками/內部/深い.txt"), b"deep\n")
    # A DOS name beside a long name (the long one turns Win32).
    write(j("Data/A long file name for DOS.txt"), b"dos\n")
    try:
        os.setxattr(j("Data/A long file name for DOS.txt"), "system.ntfs_dos_name", b"ALONGF~1.TXT")
    except OSError as e:
        print(f"note: no DOS name set ({e})", file=sys.stderr)
    # Sparse files: a hole then a byte, and a file only extended.
    with open(j("Data/sparse_hole.vhd"), "wb") as f:
        f.seek(20 * 1024 * 1024)
        f.write(b"!")
    with open(j("Data/sparse_only.img"), "wb") as f:
        f.truncate(3 * 1024 * 1024)
    # Hard links across folders.
    write(j("Users/anna/Desktop/budget.xlsx"), b"b" * 2000)
    os.link(j("Users/anna/Desktop/budget.xlsx"), j("Users/Public/Documents/budget (shared).xlsx"))
    os.link(j("Users/anna/Desktop/budget.xlsx"), j("Data/2019/budget-2019.xlsx"))
    # So many long names that they spill into extension records.
    write(j("Data/many_links.txt"), b"linked\n")
    os.makedirs(j("Data/Links"), exist_ok=True)
    for i in range(14):
        os.link(j("Data/many_links.txt"),
                j("Data/Links" if i % 2 else "Users/Public",
                  f"hard link number {i:02d} with a rather long name to fill the record.txt"))
    # Alternate data streams: a couple, and enough to need extension records.
    write(j("Users/anna/Downloads/invoice.pdf"), b"%PDF-1.4\n" + b"p" * 900)
    stream(j("Users/anna/Downloads/invoice.pdf"), "Zone.Identifier", b"[ZoneTransfer]\r\nZoneId=3\r\n")
    stream(j("Users/anna/Downloads/invoice.pdf"), "big stream", b"s" * 9000)
    write(j("Data/streams.dat"), b"base")
    for i in range(30):
        stream(j("Data/streams.dat"), f"stream_{i:02d}_" + "n" * 20, b"v" * (i * 7))
    os.makedirs(j("Data/folder with stream"), exist_ok=True)
    stream(j("Data/folder with stream"), "on a folder", b"dir stream")
    if big_folder:
        os.makedirs(j("Data/Big"))
        for i in range(big_folder):
            write(j("Data/Big", f"item_{i:05d}.log"), b"%d\n" % i)
    # Deleted: files, a folder with its files and a subfolder.
    os.makedirs(j("Users/anna/Old stuff/inner"), exist_ok=True)
    write(j("Users/anna/Old stuff/diary.txt"), b"dear diary\n" * 200)
    write(j("Users/anna/Old stuff/inner/photo.jpg"), b"\xff\xd8" * 1000)
    write(j("Users/anna/Desktop/deleted note.txt"), b"gone\n")
    write(j("Data/Свидетель.docx"), b"w" * 3000)
    # Created last, so that the records freed first are taken again before
    # these: a deleted folder whose files keep their path.
    write(j("Data/Archive 2015/old.txt"), b"old\n")
    write(j("Data/Archive 2015/Sub/older.doc"), b"o" * 1200)
    # Set time stamps (also nanosecond digits NTFS cannot keep).
    stamps = [
        ("Users/anna/Desktop/notes.txt", "2019-05-13 14:41:07.1234567", "2020-01-02 03:04:05.0000001", "2018-12-31 23:59:59.9999999"),
        ("Users/anna/Downloads/setup.exe", "2001-09-09 01:46:40", "2001-09-09 01:46:40.5", "1999-12-31 12:00:00"),
        ("Data/2019/Q1/archive.tar.gz", "2019-03-31 10:00:00.0000100", None, "2019-01-01 00:00:00"),
        ("Data/café, crème.txt", "1985-10-26 01:21:00.0101010", "2038-01-19 03:14:08", "1980-01-01 00:00:00"),
        ("Data/🎉 party.jpg", "2099-12-31 23:59:59.9999999", None, None),
        ("Users/anna/Old stuff/diary.txt", "2015-06-01 08:30:00", None, "2014-06-01 08:30:00"),
        ("Data/Big", "2022-02-22 22:22:22.2222222", None, None),
    ]
    for path, m, a, c in stamps:
        if os.path.exists(j(path)):
            set_times(j(path), m, a, c)
    shutil.rmtree(j("Users/anna/Old stuff"))
    shutil.rmtree(j("Data/Archive 2015"))
    os.remove(j("Users/anna/Desktop/deleted note.txt"))
    os.remove(j("Data/Свидетель.docx"))


def reuse_records(root):
    """Run on a fresh mount, where ntfs-3g looks for free records from the
    start: the new entries take the freed records of the deleted folders,
    so the files deleted inside those folders refer to records that now
    hold others."""
    os.makedirs(os.path.join(root, "Users/anna/New folder/sub"))
    write(os.path.join(root, "Users/anna/New folder/after.txt"), b"new\n")


def example_tree(root):
    """A user's disk: profiles, programs, Windows bits, a few deletions."""
    rnd = random.Random(17)
    j = lambda *p: os.path.join(root, *p)
    when = lambda: datetime.datetime(2016, 1, 1) + datetime.timedelta(
        seconds=rnd.randrange(9 * 365 * 86400), microseconds=rnd.randrange(10**6))
    stamp = lambda t: t.strftime("%Y-%m-%d %H:%M:%S.%f") + str(rnd.randrange(10))

    def put(path, size, modified=None):
        write(j(path), b"\0" * size if size > 800 else os.urandom(size))
        t = modified or when()
        set_times(j(path), stamp(t), stamp(t + datetime.timedelta(days=rnd.randrange(400))),
                  stamp(t - datetime.timedelta(days=rnd.randrange(60))))

    people = {"jmarsh": "Jonathan Marsh", "akowalska": "Anna Kowalska", "Никита": "Nikita",
              "tanaka": "Tanaka Hiro"}
    topics = ["merger", "payroll", "salary review", "offshore accounts", "board minutes",
              "confidential memo", "budget", "invoice", "contract", "Kowalska_draft",
              "Tanaka_transfer", "quarterly report", "expenses", "holiday", "CV",
              "Договор поставки", "報告書", "İstanbul trip", "Straße plan", "meeting notes",
              "Q3 forecast", "tax return", "due diligence", "NDA", "press release"]
    exts = [".docx", ".xlsx", ".pdf", ".msg", ".pptx", ".txt", ".csv", ".zip", ".jpg", ".eml"]
    for user in people:
        base = f"Users/{user}"
        for folder in ("Documents", "Desktop", "Downloads", "Pictures", "Documents/Projects",
                       "Documents/Archive 2019", "AppData/Local/Temp",
                       "AppData/Roaming/Microsoft/Windows/Recent",
                       "AppData/Local/Microsoft/Outlook"):
            os.makedirs(j(base, folder), exist_ok=True)
        for i in range(rnd.randrange(90, 140)):
            folder = rnd.choice(["Documents", "Desktop", "Downloads", "Documents/Projects",
                                 "Documents/Archive 2019", "AppData/Local/Temp", "Pictures"])
            topic = rnd.choice(topics)
            name = f"{topic}{rnd.choice(['', '_v2', ' (1)', '_final', '_' + str(2015 + i % 10)])}{rnd.choice(exts)}"
            size = rnd.choice([300, 700, 4000, 25000, 180000]) + rnd.randrange(300)
            if not os.path.exists(j(base, folder, name)):
                put(f"{base}/{folder}/{name}", size)
        for i in range(rnd.randrange(20, 40)):
            put(f"{base}/AppData/Roaming/Microsoft/Windows/Recent/{rnd.choice(topics)} {i}.lnk", 500)
        for i in range(rnd.randrange(10, 30)):
            put(f"{base}/AppData/Local/Temp/~DF{rnd.randrange(16**4):04X}.tmp", rnd.randrange(2000))
        put(f"{base}/AppData/Local/Microsoft/Outlook/{user}@example.com.ost", 60000)
        put(f"{base}/NTUSER.DAT", 26000)
        for name in os.listdir(j(base, "Downloads"))[:5]:
            stream(j(base, "Downloads", name), "Zone.Identifier", b"[ZoneTransfer]\r\nZoneId=3\r\n")
    os.makedirs(j("Users/Public/Documents"), exist_ok=True)
    put("Users/Public/Documents/payroll 2019 (all staff).xlsx", 41000)
    os.link(j("Users/Public/Documents/payroll 2019 (all staff).xlsx"),
            j("Users/jmarsh/Desktop/payroll 2019 (all staff).xlsx"))
    for vendor, app, files in (("Microsoft Office", "root/Office16", ["WINWORD.EXE", "EXCEL.EXE", "OUTLOOK.EXE", "MSO.DLL"]),
                               ("7-Zip", "", ["7z.exe", "7z.dll", "7-zip.chm"]),
                               ("Mozilla Firefox", "", ["firefox.exe", "xul.dll", "omni.ja"]),
                               ("Common Files/System", "ado", ["msado15.dll", "msadox.dll"])):
        for f in files:
            put(f"Program Files/{vendor}/{app}/{f}".replace("//", "/"), rnd.choice([900, 30000, 120000]))
    for d, files in (("Windows/System32", ["kernel32.dll", "ntdll.dll", "cmd.exe", "notepad.exe"]),
                     ("Windows/System32/config", ["SAM", "SYSTEM", "SOFTWARE", "SECURITY"]),
                     ("Windows/System32/drivers/etc", ["hosts", "services"]),
                     ("Windows/Prefetch", [f"{n}-{rnd.randrange(16**8):08X}.pf" for n in ("WINWORD.EXE", "EXCEL.EXE", "CMD.EXE", "7Z.EXE", "FIREFOX.EXE")]),
                     ("Windows/Temp", ["setup.log"]), ("ProgramData/Microsoft/Windows/Start Menu/Programs", ["Word.lnk", "Excel.lnk"])):
        for f in files:
            put(f"{d}/{f}", rnd.choice([600, 5000, 70000]))
    put("pagefile.sys", 100000)
    # Deleted: a few documents and a folder of them.
    os.makedirs(j("Users/jmarsh/Documents/Offshore"), exist_ok=True)
    for f in ("offshore accounts 2019.xlsx", "transfer instructions.docx", "Tanaka_transfer.txt"):
        put(f"Users/jmarsh/Documents/Offshore/{f}", 3000)
    shutil.rmtree(j("Users/jmarsh/Documents/Offshore"))
    for user in ("akowalska", "tanaka"):
        docs = sorted(os.listdir(j("Users", user, "Documents")))
        victims = [d for d in docs if os.path.isfile(j("Users", user, "Documents", d))][:3]
        for v in victims:
            os.remove(j("Users", user, "Documents", v))


def bench_tree(root, files):
    """A volume shaped like bench/make_bench_mft.py's records: 8 % folders
    up to 12 deep, word-and-number names, a few in other scripts, small
    files and sparse large ones, a stream on 1 %, 5 % deleted."""
    rnd = random.Random(1)
    words = ("report invoice contract budget minutes letter scan photo draft notes agenda "
             "summary backup setup readme payroll salary merger memo forecast plan").split()
    other = ["Отчёт", "Договор", "報告書", "تقرير", "Ελληνικά", "Straße", "😀 photo"]
    exts = [".docx", ".xlsx", ".pdf", ".txt", ".jpg", ".dll", ".log", ".tmp", ".zip", ""]
    dirs = [(root, 0)]
    made = []
    for i in range(files):
        parent, depth = rnd.choice(dirs) if rnd.random() < 0.3 else dirs[-1 - rnd.randrange(min(len(dirs), 200))]
        word = rnd.choice(other) if rnd.random() < 0.03 else rnd.choice(words)
        if rnd.random() < 0.08 and depth < 12:
            path = os.path.join(parent, f"{word}_{i}")
            os.mkdir(path)
            dirs.append((path, depth + 1))
            continue
        path = os.path.join(parent, f"{word}{rnd.choice(('', '_', ' ', '-'))}{i}{rnd.choice(exts)}")
        with open(path, "wb") as f:
            if rnd.random() < 0.3:
                f.truncate(rnd.randrange(10**7))
            else:
                f.write(b"x" * rnd.randrange(400))
        if rnd.random() < 0.01:
            stream(path, "Zone.Identifier", b"[ZoneTransfer]\r\nZoneId=3\r\n")
        made.append(path)
    for path in rnd.sample(made, len(made) // 20):
        os.remove(path)


def small_tree(root):
    """A few folders, files and names: enough to tell two volumes apart."""
    j = lambda *p: os.path.join(root, *p)
    write(j("Cases/2024/interview notes.txt"), b"notes\n")
    write(j("Cases/2024/Отчёт.docx"), b"r" * 3000)
    write(j("Cases/photo, 1.jpg"), b"\xff\xd8" * 600)
    # As Windows 10 writes it on a download: the zone, the page and the
    # file's address (a Windows-1252 byte in the page's).
    stream(j("Cases/photo, 1.jpg"), "Zone.Identifier",
           b"[ZoneTransfer]\r\nZoneId=3\r\n"
           b"ReferrerUrl=https://photos.example-share.net/album/caf\xe9\r\n"
           b"HostUrl=https://cdn.example-share.net/files/photo,%201.jpg\r\n")
    write(j("Cases/removed.tmp"), b"gone\n")
    set_times(j("Cases/2024/interview notes.txt"), "2024-02-29 12:00:00.1234567")
    os.remove(j("Cases/removed.tmp"))


def indexes_tree(root):
    """Folders whose indexes keep old entries: names deleted and renamed
    after their folder's index grew into INDX blocks, and a folder whose
    index shrank back into its record."""
    j = lambda *p: os.path.join(root, *p)
    os.makedirs(j("Many"))
    for i in range(600):
        write(j("Many", f"statement {i:04d} for the quarterly review.pdf"), b"s")
    for i in range(0, 600, 3):
        os.remove(j("Many", f"statement {i:04d} for the quarterly review.pdf"))
    os.makedirs(j("Shrunk"))
    for i in range(40):
        write(j("Shrunk", f"temporary working copy {i:02d}.tmp"))
    for i in range(2, 40):
        os.remove(j("Shrunk", f"temporary working copy {i:02d}.tmp"))
    os.makedirs(j("Small"))
    for name in ("alpha.txt", "bravo secret.txt", "charlie.txt"):
        write(j("Small", name), b"x")
    os.remove(j("Small", "bravo secret.txt"))
    os.makedirs(j("Renamed"))
    for i in range(60):
        write(j("Renamed", f"draft {i:02d}.docx"), b"d")
    for i in range(0, 60, 4):
        os.rename(j("Renamed", f"draft {i:02d}.docx"), j("Renamed", f"final {i:02d}.docx"))
    os.makedirs(j("Dos"))
    for i in range(30):
        path = j("Dos", f"A long file name number {i:02d}.txt")
        write(path, b"l")
        try:
            os.setxattr(path, "system.ntfs_dos_name", f"ALONG~{i:02d}.TXT".encode())
        except OSError as e:
            print(f"note: no DOS name set ({e})", file=sys.stderr)
            break
    for i in range(0, 30, 5):
        os.remove(j("Dos", f"A long file name number {i:02d}.txt"))


def fragment_mft(root):
    """Grows the $MFT, fills the space after it, and grows it again.

    A few hundred records grow the MFT in one piece; files of one cluster
    each, then one file taking every cluster left, fill the volume; every
    other one-cluster file is deleted, and 1,600 more records must go
    into those one-cluster holes.  ntfs-3g then keeps the $MFT's run list
    in record 0 and, once it does not fit there, in an extension record
    named by an $ATTRIBUTE_LIST in record 0."""
    j = lambda *p: os.path.join(root, *p)
    for d in ("Grown first", "Filler", "Grown after"):
        os.makedirs(j(d))
    for i in range(300):
        write(j("Grown first", f"first {i:04d}.txt"))
    fillers = 800
    for i in range(fillers):
        write(j("Filler", f"cluster {i:04d}.bin"), b"f" * 4096)
    try:
        with open(j("Filler", "the rest.bin"), "wb") as f:
            while True:
                f.write(b"\0" * (1 << 20))
                f.flush()
    except OSError:
        pass  # the volume is full
    for i in range(0, fillers, 2):
        os.remove(j("Filler", f"cluster {i:04d}.bin"))
    for i in range(1600):
        write(j("Grown after", f"after {i:04d}.txt"))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--tree", choices=("varied", "example", "bench", "small", "indexes"), required=True)
    ap.add_argument("--big-folder", type=int, default=0)
    ap.add_argument("--files", type=int, default=10000, help="for the bench tree")
    ap.add_argument("--size-mb", type=int, default=64)
    ap.add_argument("--sector-size", type=int, choices=(512, 4096), default=512)
    ap.add_argument("--fragment-mft", action="store_true")
    ap.add_argument("--image", required=True)
    ap.add_argument("--mft", required=True)
    args = ap.parse_args()

    for tool in ("mkntfs", "ntfs-3g", "icat"):
        if not shutil.which(tool) and not os.path.exists(f"/usr/sbin/{tool}"):
            print(f"SKIP: {tool} is not installed (tools/install-deps.sh installs it)", file=sys.stderr)
            return SKIP
    if not os.path.exists("/dev/fuse") or not os.access("/dev/fuse", os.R_OK | os.W_OK):
        print("SKIP: /dev/fuse is not usable here, so no NTFS volume can be mounted", file=sys.stderr)
        return SKIP

    mkntfs = shutil.which("mkntfs") or "/usr/sbin/mkntfs"
    with open(args.image, "wb") as f:
        f.truncate(args.size_mb * 1024 * 1024)
    # A small MFT zone, so that filling the volume reaches the space after
    # the MFT soon.
    zone = ["-z", "1"] if args.fragment_mft else []
    subprocess.run([mkntfs, "-F", "-q", "-f", "-L", "EVIDENCE", "-c", "4096",
                    "-s", str(args.sector_size)] + zone + [args.image],
                   check=True, stderr=subprocess.DEVNULL)
    steps = {"varied": [lambda m: varied_tree(m, args.big_folder), reuse_records],
             "bench": [lambda m: bench_tree(m, args.files)],
             "example": [example_tree],
             "small": [small_tree],
             "indexes": [indexes_tree]}[args.tree]
    if args.fragment_mft:
        steps.append(fragment_mft)
    for step in steps:
        mnt = tempfile.mkdtemp(prefix="ntfs-mnt-")
        r = subprocess.run(["ntfs-3g", "-o", "streams_interface=windows", args.image, mnt],
                           capture_output=True, text=True)
        if r.returncode != 0:
            os.rmdir(mnt)
            print(f"SKIP: ntfs-3g could not mount the volume over FUSE: {r.stderr.strip()}",
                  file=sys.stderr)
            return SKIP
        try:
            step(mnt)
        finally:
            subprocess.run(["umount", mnt], check=True)
            os.rmdir(mnt)
    with open(args.mft, "wb") as out:
        subprocess.run(["icat", args.image, "0"], stdout=out, check=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
