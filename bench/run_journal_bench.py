#!/usr/bin/env python3
"""Times trewint's change journal reader on a large $J.

  run_journal_bench.py --program build/bench/bin/trewint [--size-mb 1024]
      [--runs 3]

bench/data/J_{size}M.bin is made once by make_bench_journal.py (a sparse
head of 64 MiB, then records; some 10 million a GiB).  trewint runs on the
example MFT (examples/MFT_C.bin) three ways, in turns, --runs rounds after
a warm-up of each; medians: without a journal; with `usn_journal_file`
naming that journal (one reading of it, for the listing's rows of the
names the MFT does not hold); and with `journal_file` too (a second
reading, for the journal file).  The journal's records a second are its
records over each run's difference from the first.  The load average is
printed before and after, as the machine may be shared.
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)


def journal(size_mb):
    data = os.path.join(HERE, "data")
    os.makedirs(data, exist_ok=True)
    path = os.path.join(data, "J_%dM.bin" % size_mb)
    counts = path + ".records"
    if not (os.path.exists(path) and os.path.exists(counts)):
        out = subprocess.run([sys.executable, os.path.join(HERE, "make_bench_journal.py"),
                              path, "--size-mb", str(size_mb)],
                             check=True, capture_output=True, text=True).stdout
        with open(counts, "w") as f:
            f.write(out)
    with open(counts) as f:
        words = f.read().split()
    # "records: N named, R range, D damaged places"
    return path, int(words[1]), int(words[3]), int(words[5])


def run(program, folder):
    start = time.perf_counter()
    subprocess.run([program], cwd=folder, check=True, stdout=subprocess.DEVNULL)
    return time.perf_counter() - start


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--size-mb", type=int, default=1024)
    parser.add_argument("--runs", type=int, default=3)
    args = parser.parse_args()
    program = os.path.abspath(args.program)
    path, named, ranges, damaged = journal(args.size_mb)
    records = named + ranges + damaged
    with tempfile.TemporaryDirectory(dir=os.path.join(HERE, "data")) as work:
        shutil.copy(os.path.join(ROOT, "examples", "MFT_C.bin"), work)
        folders = {}
        for name, extra in (("mft", ""),
                            ("listing", "usn_journal_file = %s\n" % path),
                            ("journal", "usn_journal_file = %s\njournal_file = journal.csv\n"
                             % path)):
            folder = os.path.join(work, name)
            os.makedirs(folder)
            with open(os.path.join(folder, "trewint.ini"), "w") as f:
                f.write("[Paths]\nmft_file = ../MFT_C.bin\nlisting_file = MFT_C.csv\n" + extra)
            folders[name] = folder
        print("load average before: %.2f %.2f %.2f" % os.getloadavg())
        for folder in folders.values():
            run(program, folder)  # warm-up
        times = {name: [] for name in folders}
        for _ in range(args.runs):
            for name, folder in folders.items():
                times[name].append(run(program, folder))
        print("load average after:  %.2f %.2f %.2f" % os.getloadavg())
        rows = sum(1 for _ in open(os.path.join(folders["journal"], "journal.csv"), "rb")) - 1
        if rows != named:
            sys.exit("journal file has %d rows, the journal %d named records" % (rows, named))
        alone = statistics.median(times["mft"])
        listing = statistics.median(times["listing"])
        whole = statistics.median(times["journal"])
        listed = sum(1 for line in open(os.path.join(folders["listing"], "MFT_C.csv"), "rb")
                     if line.rstrip(b"\r\n").endswith(b",$UsnJrnl"))
        print("journal of %d MiB: %d records (%d named, %d range, %d damaged places)"
              % (args.size_mb, records, named, ranges, damaged))
        print("listing, no journal   %.2f s (median of %d)" % (alone, args.runs))
        print("listing with journal  %.2f s; %d names of the journal listed" % (listing, listed))
        print("and the journal file  %.2f s; journal file %.0f MB" %
              (whole, os.path.getsize(os.path.join(folders["journal"], "journal.csv")) / 1e6))
        print("records a second: %.2f M read for the listing, %.2f M read twice for the "
              "journal file too"
              % (records / max(listing - alone, 1e-9) / 1e6,
                 records / max(whole - alone, 1e-9) / 1e6))


if __name__ == "__main__":
    main()
