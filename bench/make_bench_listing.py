#!/usr/bin/env python3
"""Writes a realistic listing for the benchmark, quickly: the CSV that MFT
parsers export (entry and sequence numbers, in-use flag, parent entry and
path, file name, extension, size, four time stamps).  Mostly ASCII, a few
percent of names in other scripts, now and then a corrupt record (bytes
that are not UTF-8, a NUL) and a blank line.  The same arguments always
give the same bytes.

  make_bench_listing.py --megabytes 500 --out bench/data/listing.csv

Records are drawn from a pool made up front, so that 500 MB takes seconds;
the entry numbers still count up line by line.
"""
import argparse
import random

HEADER = ("EntryNumber,SequenceNumber,InUse,ParentEntryNumber,ParentPath,"
          "FileName,Extension,FileSize,Created,LastModified,RecordChanged,"
          "LastAccess")

FIRST_NAMES = [
    "James", "Mary", "John", "Patricia", "Robert", "Jennifer", "Michael",
    "Linda", "William", "Elizabeth", "David", "Barbara", "Richard", "Susan",
    "Joseph", "Jessica", "Thomas", "Sarah", "Charles", "Karen", "Daniel",
    "Nancy", "Matthew", "Lisa", "Anthony", "Betty", "Mark", "Margaret",
    "Donald", "Sandra", "Steven", "Ashley", "Paul", "Kimberly", "Andrew",
    "Emily", "Joshua", "Donna", "Kenneth", "Michelle", "Kevin", "Carol",
    "Brian", "Amanda", "George", "Melissa", "Edward", "Deborah", "Aisha",
    "Wei", "Priya", "Olusegun", "Ingrid", "Mateo", "Yuki", "Anika",
]
LAST_NAMES = [
    "Smith", "Johnson", "Williams", "Brown", "Jones", "Garcia", "Miller",
    "Davis", "Rodriguez", "Martinez", "Hernandez", "Lopez", "Gonzalez",
    "Wilson", "Anderson", "Thomas", "Taylor", "Moore", "Jackson", "Martin",
    "Lee", "Perez", "Thompson", "White", "Harris", "Sanchez", "Clark",
    "Ramirez", "Lewis", "Robinson", "Walker", "Young", "Allen", "King",
    "Wright", "Scott", "Torres", "Nguyen", "Hill", "Flores", "Green",
    "Adams", "Nelson", "Baker", "Hall", "Rivera", "Campbell", "Mitchell",
    "Marsh", "Kowalska", "Okafor", "Lindqvist", "Haddad", "Moreau",
    "Tanaka", "Brennan", "Castillo", "Novak", "Ferreira", "Schulz",
]
WORDS = [
    "report", "invoice", "budget", "minutes", "contract", "draft", "final",
    "summary", "notes", "backup", "export", "payroll", "offshore", "transfer",
    "meeting", "agenda", "scan", "photo", "letter", "statement", "forecast",
    "merger", "confidential", "salary", "ledger", "plan", "review", "memo",
    "setup", "update", "readme", "license", "config", "cache", "index",
    "thumbs", "desktop", "manifest", "changelog", "resources", "settings",
]
NON_ASCII = [
    "Résumé", "Übersicht", "Müller", "Straße", "Ørsted", "İstanbul",
    "Ελληνικά", "ΣΥΜΒΑΣΗ", "Отчёт", "Договор", "報告書", "会議メモ", "보고서",
    "تقرير", "דוח", "Łódź", "Čeština", "naïve café", "Zürich Büro",
    "Société Générale", "ПРОТОКОЛ", "Ἀθῆναι", "İzmir şube", "Ñandú",
    "Kelvin 273\u212a", "Ångström", "Sjöberg", "Þórsdóttir", "Đorđević",
]
SYSTEM_DIRS = [
    ".\\Windows\\System32", ".\\Windows\\System32\\drivers",
    ".\\Windows\\WinSxS\\amd64_microsoft-windows-servicingstack",
    ".\\Program Files\\Common Files\\microsoft shared",
    ".\\Program Files (x86)\\Mozilla Firefox\\browser",
    ".\\ProgramData\\Microsoft\\Windows Defender\\Scans",
    ".\\Windows\\Temp", ".\\$Recycle.Bin\\S-1-5-21-3623811015-1001",
]
USER_SUBDIRS = [
    "Documents", "Downloads", "Desktop", "Pictures", "Desktop\\Projects",
    "AppData\\Local\\Temp", "AppData\\Roaming\\Microsoft\\Outlook",
    "Documents\\Finance\\2024\\Q3", "Documents\\Legal\\Contracts",
    "OneDrive\\Shared", "Documents\\HR\\Personnel",
]
# Extensions with rough weights from real system volumes: libraries,
# resources and images are many, mail stores few.
EXTENSIONS = {
    "": 10, ".dll": 14, ".mui": 8, ".png": 8, ".xml": 6, ".js": 5,
    ".manifest": 3, ".exe": 5, ".sys": 2, ".dat": 4, ".log": 4, ".tmp": 4,
    ".txt": 4, ".jpg": 6, ".docx": 3, ".xlsx": 2, ".pdf": 3, ".zip": 1,
    ".csv": 1, ".lnk": 3, ".pst": 0.2, ".msg": 0.8,
}
EXT_NAMES = list(EXTENSIONS)
EXT_WEIGHTS = list(EXTENSIONS.values())


def stamp(rng):
    return "%04d-%02d-%02d %02d:%02d:%02d.%07d" % (
        rng.randint(2015, 2026), rng.randint(1, 12), rng.randint(1, 28),
        rng.randint(0, 23), rng.randint(0, 59), rng.randint(0, 59),
        rng.randint(0, 9999999))


def folder(rng):
    if rng.random() < 0.45:
        return rng.choice(SYSTEM_DIRS)
    user = (rng.choice(FIRST_NAMES)[0] + rng.choice(LAST_NAMES)).lower()
    if rng.random() < 0.03:
        user = rng.choice(NON_ASCII).split()[0]
    return ".\\Users\\" + user + "\\" + rng.choice(USER_SUBDIRS)


def file_name(rng):
    roll = rng.random()
    if roll < 0.04:
        stem = rng.choice(NON_ASCII) + " " + rng.choice(WORDS)
    elif roll < 0.25:
        stem = (rng.choice(FIRST_NAMES) + " " + rng.choice(LAST_NAMES) + " " +
                rng.choice(WORDS))
    elif roll < 0.45:
        stem = "%s_%s_%d" % (rng.choice(LAST_NAMES), rng.choice(WORDS),
                             rng.randint(1, 999))
    elif roll < 0.75:
        stem = "%08x-%04x" % (rng.getrandbits(32), rng.getrandbits(16))
    else:
        stem = rng.choice(WORDS) + "_" + str(rng.randint(1, 9999))
        if rng.random() < 0.3:
            stem = stem.capitalize()
    ext = rng.choices(EXT_NAMES, EXT_WEIGHTS)[0]
    return stem + ext, ext


def record_tail(rng):
    """Everything after the entry number."""
    name, ext = file_name(rng)
    if "," in name or " " in name:
        name = '"' + name + '"'
    return ",".join([
        str(rng.randint(1, 30)), rng.choice(["True", "True", "False"]),
        str(rng.randint(5, 900000)), folder(rng), name, ext,
        str(rng.randint(0, 50_000_000)), stamp(rng), stamp(rng), stamp(rng),
        stamp(rng)]).encode("utf-8")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--megabytes", type=float, default=500)
    ap.add_argument("--seed", type=int, default=20250101)
    ap.add_argument("--pool", type=int, default=200_000)
    ap.add_argument("--out", required=True)
    args = ap.parse_args()
    rng = random.Random(args.seed)
    pool = [record_tail(rng) for _ in range(args.pool)]
    # Corrupt records: bytes that are not UTF-8 (a lone continuation byte,
    # a cut sequence, 0xFF) and a NUL, somewhere inside the line.
    for i in rng.sample(range(args.pool), args.pool // 1000):
        line = pool[i]
        cut = rng.randint(0, len(line))
        pool[i] = line[:cut] + rng.choice(
            [b"\xff\xc3\x00\x9f", b"\xe2\x82", b"\x80\x80", b"\xc0\xaf"]) + \
            line[cut:]
    for i in rng.sample(range(args.pool), args.pool // 500):
        pool[i] = None  # a blank line
    limit = int(args.megabytes * 1_000_000)
    written = 0
    entry = 0
    with open(args.out, "wb", buffering=1 << 22) as out:
        out.write(HEADER.encode() + b"\n")
        while written < limit:
            picks = rng.choices(pool, k=8192)
            chunk = []
            for tail in picks:
                if tail is None:
                    chunk.append(b"")
                else:
                    chunk.append(b"%d,%s" % (entry, tail))
                entry += 1
            data = b"\n".join(chunk) + b"\n"
            out.write(data)
            written += len(data)


if __name__ == "__main__":
    main()
