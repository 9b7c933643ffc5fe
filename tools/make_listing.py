#!/usr/bin/env python3
"""Writes a made-up listing of a volume's file table in the CSV form that
table parsers export: entry and sequence numbers, parent path, file name,
extension, size and four time stamps.  The same arguments always give the
same bytes.

  make_listing.py --rows 3000 --out examples/mft_listing.csv
  make_listing.py --megabytes 500 --out bench/data/listing.csv --noise

With --noise a few records are corrupt (bytes that are not UTF-8, NUL
bytes) and a few lines are blank, as in listings of damaged volumes.
"""
import argparse
import random

HEADER = ("EntryNumber,SequenceNumber,InUse,ParentEntryNumber,ParentPath,"
          "FileName,Extension,FileSize,Created,LastModified,RecordChanged,"
          "LastAccess")

FOLDERS = [
    ".\\Users\\jmarsh\\Documents", ".\\Users\\jmarsh\\Downloads",
    ".\\Users\\jmarsh\\Desktop\\Projects", ".\\Users\\akowalska\\Pictures",
    ".\\Users\\Public\\Documents", ".\\Windows\\System32",
    ".\\Windows\\System32\\drivers", ".\\Program Files\\Common Files",
    ".\\ProgramData\\Updates", ".\\Users\\jmarsh\\AppData\\Local\\Temp",
    ".\\Finance\\2024\\Q3", ".\\Legal\\Contracts", ".\\HR\\Personnel",
]
WORDS = [
    "report", "invoice", "budget", "minutes", "contract", "draft", "final",
    "summary", "notes", "backup", "export", "payroll", "offshore", "transfer",
    "meeting", "agenda", "scan", "photo", "letter", "statement", "forecast",
    "merger", "confidential", "salary", "ledger", "plan", "review", "memo",
]
NAMES = [
    "Marsh", "Kowalska", "Okafor", "Lindqvist", "Haddad", "Moreau", "Tanaka",
    "Brennan", "Castillo", "Novak", "Ferreira", "Schulz",
]
NON_ASCII = [
    "Résumé", "Übersicht", "Müller", "Straße", "Ørsted", "İstanbul",
    "Ελληνικά", "ΣΥΜΒΑΣΗ", "Отчёт", "Договор", "報告書", "会議メモ", "보고서",
    "تقرير", "דוח", "Łódź", "Čeština", "naïve café",
]
EXTENSIONS = [".docx", ".xlsx", ".pdf", ".txt", ".jpg", ".png", ".dll",
              ".exe", ".zip", ".pst", ".msg", ".csv", ".lnk", ""]


def stamp(rng):
    return "%04d-%02d-%02d %02d:%02d:%02d.%07d" % (
        rng.randint(2015, 2026), rng.randint(1, 12), rng.randint(1, 28),
        rng.randint(0, 23), rng.randint(0, 59), rng.randint(0, 59),
        rng.randint(0, 9999999))


def record(rng, entry):
    folder = rng.choice(FOLDERS)
    roll = rng.random()
    if roll < 0.04:
        stem = rng.choice(NON_ASCII) + " " + rng.choice(WORDS)
    elif roll < 0.25:
        stem = rng.choice(NAMES) + "_" + rng.choice(WORDS)
    else:
        stem = rng.choice(WORDS) + "_" + str(rng.randint(1, 999))
        if rng.random() < 0.3:
            stem = stem.capitalize()
    ext = rng.choice(EXTENSIONS)
    name = stem + ext
    if "," in name or " " in name:
        name = '"' + name + '"'
    return ",".join([
        str(entry), str(rng.randint(1, 30)), rng.choice(["True", "True", "False"]),
        str(rng.randint(5, entry + 5)), folder, name, ext,
        str(rng.randint(0, 50_000_000)), stamp(rng), stamp(rng), stamp(rng),
        stamp(rng)])


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--rows", type=int)
    ap.add_argument("--megabytes", type=float)
    ap.add_argument("--seed", type=int, default=20241215)
    ap.add_argument("--noise", action="store_true")
    ap.add_argument("--crlf", action="store_true")
    ap.add_argument("--out", required=True)
    args = ap.parse_args()
    rng = random.Random(args.seed)
    eol = b"\r\n" if args.crlf else b"\n"
    limit_bytes = int(args.megabytes * 1_000_000) if args.megabytes else None
    written = 0
    with open(args.out, "wb", buffering=1 << 20) as out:
        out.write(HEADER.encode() + eol)
        entry = 0
        chunk = []
        while True:
            if args.rows is not None and entry >= args.rows:
                break
            if limit_bytes is not None and written >= limit_bytes:
                break
            line = record(rng, entry).encode("utf-8")
            if args.noise:
                roll = rng.random()
                if roll < 0.002:
                    cut = rng.randint(0, len(line))
                    line = line[:cut] + bytes([0xFF, 0xC3, 0x00, 0x9F]) + line[cut:]
                elif roll < 0.004:
                    line = b""
            chunk.append(line)
            written += len(line) + len(eol)
            entry += 1
            if len(chunk) >= 4096:
                out.write(eol.join(chunk) + eol)
                chunk = []
        if chunk:
            out.write(eol.join(chunk) + eol)


if __name__ == "__main__":
    main()
