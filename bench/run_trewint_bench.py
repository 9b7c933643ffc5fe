#!/usr/bin/env python3
"""Times trewint on a large $MFT beside the floor for reading it and writing
its listing, and beside sleuthkit on a real volume.

  run_trewint_bench.py --program build/bench/bin/trewint [--records 1000000]
      [--runs 5] [--volume-files 10000] [--parts mft,sleuthkit,image,ewf]
      [--before OLD_PROGRAM] [--folder-indexes PROGRAM]

1. bench/data/MFT_1M.bin (made once by make_bench_mft.py, 1 KiB a record):
   trewint's whole run, `cat MFT > /dev/null`, and `cat LISTING > copy`
   (writing as many bytes as trewint's listing); time, CPU time and peak
   resident memory, median of --runs rounds after a warm-up.
2. bench/data/volume_10k.img (made once through ntfs-3g by
   tools/make_ntfs_volume.py --tree bench, where FUSE is there): trewint on
   its $MFT (copied out with icat) against `fls -r -p -m / VOLUME`.
   --volume-files 1000000 compares on a volume of a million names instead
   (volume_1000k.img, 6 GB sparse): filling it through FUSE takes about
   9 minutes on a quiet machine, and fls about 50 s a run.
3. The same volume: trewint listing it straight from the image (the MFT
   read through its run list) against trewint listing the copy icat made,
   run in turns, --runs rounds after a warm-up of each; medians.
4. The same volume as an EWF evidence file (volume_10k.E01, made once with
   ewfacquire, deflate at its fast level, where ewf-tools are installed):
   trewint listing it against listing the raw image, in turns; with
   --before, an older trewint listing the evidence file takes its turn too.
5. The MFT copy (--parts copy): from the volume image and from its E01,
   trewint listing without `mft_copy`, with it, and sleuthkit's
   `icat SOURCE 0 > file` extracting the same MFT, in turns (with --before,
   the older trewint with the copy too); the copies are compared with
   icat's and the SHA-256 trewint prints with the copy's.
6. Folder indexes (--parts indexes, with --folder-indexes naming the
   build's folder_indexes program): reading every folder's $I30 index of
   the same volume image (root, INDX blocks and slack) against trewint
   listing that image, in turns; the load average around it.
7. The body file (--parts body): trewint listing the volume's $MFT (icat's
   copy) without `body_file` and with it, in turns; the listings must be
   equal.  Then cat writing the same bytes, and the two runs again, each
   run's outputs removed before it rather than replaced.
8. Every name the volume remembers (--parts remembered, with --before
   naming a trewint that lists the MFT's rows alone): trewint listing the
   volume image with its folder indexes and a change journal
   (`usn_journal_file`, bench/data/J_64M.bin, made once by
   make_bench_journal.py: 64 MiB of records, some 650,000) against the
   older one listing the image, in turns; the MFT's rows of the two must
   be equal.
"""
import hashlib
import argparse
import filecmp
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)


def run_once(argv, cwd=None, stdout_path=os.devnull, stdin_path=None):
    """Runs argv; returns (seconds, peak resident KB, CPU seconds)."""
    with open(stdout_path, "wb") as out, open(stdin_path or os.devnull, "rb") as inp:
        start = time.perf_counter()
        proc = subprocess.Popen(argv, cwd=cwd, stdout=out, stdin=inp, stderr=subprocess.PIPE)
        _, status, usage = os.wait4(proc.pid, 0)
        elapsed = time.perf_counter() - start
    err = proc.stderr.read().decode(errors="replace")
    proc.stderr.close()
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit(f"{argv[0]} failed: {err}")
    return elapsed, usage.ru_maxrss, usage.ru_utime + usage.ru_stime


def measure(label, runs, argv, **kw):
    run_once(argv, **kw)
    results = [run_once(argv, **kw) for _ in range(runs)]
    t = statistics.median(r[0] for r in results)
    cpu = statistics.median(r[2] for r in results)
    rss = max(r[1] for r in results)
    print(f"| {label} | {t:.2f} s | {cpu:.2f} s | {rss / 1024:.0f} MB |", flush=True)
    return t, cpu, rss


def measure_in_turns(runs, entries, before=None):
    """Runs each (label, argv, kw) of entries once to warm up, then all of
    them in turn `runs` times; prints and returns their median times and
    CPU times, as pairs.  `before`, when given, is called with an entry's
    index before each of its runs, untimed."""
    for i, (_, argv, kw) in enumerate(entries):
        if before:
            before(i)
        run_once(argv, **kw)
    results = [[] for _ in entries]
    for _ in range(runs):
        for i, (got, (_, argv, kw)) in enumerate(zip(results, entries)):
            if before:
                before(i)
            got.append(run_once(argv, **kw))
    medians = []
    for (label, _, _), got in zip(entries, results):
        t = statistics.median(r[0] for r in got)
        cpu = statistics.median(r[2] for r in got)
        print(f"| {label} | {t:.2f} s | {cpu:.2f} s | {max(r[1] for r in got) / 1024:.0f} MB |",
              flush=True)
        medians.append((t, cpu))
    return medians


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--program", required=True)
    ap.add_argument("--records", type=int, default=1000000)
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--volume-files", type=int, default=10000)
    ap.add_argument("--parts", default="mft,sleuthkit,image,ewf,copy,body,remembered",
                    help="which of the comparisons to run (mft, sleuthkit, image, ewf, copy, "
                         "body, indexes)")
    ap.add_argument("--before",
                    help="an older trewint, timed on the evidence file and with the copy too")
    ap.add_argument("--folder-indexes",
                    help="the folder_indexes program, for --parts indexes")
    args = ap.parse_args()
    parts = set(args.parts.split(","))
    program = os.path.abspath(args.program)
    data = os.path.join(HERE, "data")
    os.makedirs(data, exist_ok=True)
    with tempfile.TemporaryDirectory(prefix="trewint-bench-") as work:
        if "mft" in parts:
            bench_mft(args, program, data, work)
        if parts & {"sleuthkit", "image", "ewf", "copy", "body", "indexes", "remembered"}:
            bench_volume(args, program, data, work, parts)
    return 0


def bench_mft(args, program, data, work):
    mft = os.path.join(data, f"MFT_{args.records // 1000}k.bin" if args.records < 10**6
                       else f"MFT_{args.records // 10**6}M.bin")
    if not os.path.exists(mft):
        print(f"making {mft}", flush=True)
        subprocess.run([sys.executable, os.path.join(HERE, "make_bench_mft.py"), "--records",
                        str(args.records), "--out", mft, "--template",
                        os.path.join(ROOT, "tests", "ntfs", "fixture", "MFT.bin")], check=True)
    with open(os.path.join(work, "trewint.ini"), "w") as f:
        f.write(f"[Paths]\nmft_file = {mft.replace('%', '%%')}\nlisting_file = MFT.csv\n")
    listing = os.path.join(work, "MFT.csv")
    print(f"\n{mft}: {os.path.getsize(mft) / 1e9:.2f} GB, {args.records} records\n")
    print("| run | time | CPU | peak memory |\n| --- | --- | --- | --- |")
    tw = measure("trewint", args.runs, [program], cwd=work)
    cat = measure("cat MFT > /dev/null", args.runs, ["cat", mft])
    size = os.path.getsize(listing)
    copy = os.path.join(work, "copy.csv")
    wr = measure(f"cat LISTING > file ({size / 1e6:.0f} MB)", args.runs, ["cat"],
                 stdout_path=copy, stdin_path=listing)
    print(f"\ntrewint / (cat + writing the listing) = {tw[0] / (cat[0] + wr[0]):.2f}")


def bench_volume(args, program, data, work, parts):
    image = os.path.join(data, f"volume_{args.volume_files // 1000}k.img")
    vol_mft = os.path.join(data, f"MFT_{args.volume_files // 1000}k.bin")
    if not os.path.exists(image):
        made = subprocess.run([sys.executable, os.path.join(ROOT, "tools", "make_ntfs_volume.py"),
                               "--tree", "bench", "--files", str(args.volume_files),
                               "--size-mb", str(max(1024, args.volume_files * 6 // 1000)),
                               "--image", image, "--mft", vol_mft])
        if made.returncode != 0:
            print("\nno real volume (FUSE, ntfs-3g or sleuthkit missing): not compared")
            return
    with open(os.path.join(work, "trewint.ini"), "w") as f:
        f.write(f"[Paths]\nmft_file = {vol_mft.replace('%', '%%')}\nlisting_file = MFT.csv\n")
    if "sleuthkit" in parts and not shutil.which("fls"):
        print("\nsleuthkit is not installed: not compared")
    elif "sleuthkit" in parts:
        print(f"\n{image}: {os.path.getsize(vol_mft) // 1024} records\n")
        print("| run | time | CPU | peak memory |\n| --- | --- | --- | --- |")
        tw = measure("trewint", args.runs, [program], cwd=work)
        sk = measure("fls -r -p -m / VOLUME", args.runs, ["fls", "-r", "-p", "-m", "/", image],
                     stdout_path=os.path.join(work, "body.txt"))
        print(f"\ntrewint / sleuthkit = {tw[0] / sk[0]:.3f}")
    if "image" in parts:
        print(f"\n{image}: trewint from the image and from icat's copy, in turns\n")
        list_in_turns(args.runs, program, work,
                      ("the volume image", image), ("icat's copy", vol_mft), 1.1)
    if "ewf" in parts:
        bench_ewf(args, program, image, work)
    if "copy" in parts:
        bench_copy(args, program, image, vol_mft, work)
    if "body" in parts:
        bench_body(args, program, vol_mft, work)
    if "indexes" in parts:
        bench_indexes(args, program, image, work)
    if "remembered" in parts:
        bench_remembered(args, program, image, data, work)


def bench_remembered(args, program, image, data, work):
    """Times the listing with the folder indexes and a journal against an
    older trewint's listing of the MFT's rows alone, in turns."""
    if not args.before:
        print("\nno --before program: the listing without the folder indexes and "
              "the journal is not timed")
        return
    journal = os.path.join(data, "J_64M.bin")
    if not os.path.exists(journal):
        subprocess.run([sys.executable, os.path.join(HERE, "make_bench_journal.py"), journal,
                        "--size-mb", "64", "--head-mb", "16"], check=True,
                       stdout=subprocess.DEVNULL)
    print(f"\n{image}: trewint with its folder indexes and a journal of 64 MiB against "
          "the listing of the MFT alone (--before), in turns\n")
    entries, folders = [], []
    for label, prog, extra in (
            ("trewint before (the MFT's rows)", os.path.abspath(args.before), ""),
            ("trewint, indexes and journal", program,
             f"usn_journal_file = {journal.replace('%', '%%')}\n")):
        folder = os.path.join(work, f"remembered {len(folders)}")
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, "trewint.ini"), "w") as f:
            f.write(f"[Paths]\nmft_file = {image.replace('%', '%%')}\n"
                    "listing_file = MFT.csv\n" + extra)
        folders.append(folder)
        entries.append((label, [prog], {"cwd": folder,
                                        "stdout_path": os.path.join(folder, "out.txt")}))
    print(f"load average before: {' '.join(f'{x:.2f}' for x in os.getloadavg())}")
    print("| run | time | CPU | peak memory |\n| --- | --- | --- | --- |")
    medians = measure_in_turns(args.runs, entries)
    print(f"load average after: {' '.join(f'{x:.2f}' for x in os.getloadavg())}")
    with open(os.path.join(folders[1], "out.txt")) as f:
        print("".join(line for line in f if line.startswith(("Change", "Folder"))), end="")
    # The older listing's rows, each with ",MFT" added, must be the newer
    # one's first rows.
    with open(os.path.join(folders[0], "MFT.csv"), "rb") as old, \
            open(os.path.join(folders[1], "MFT.csv"), "rb") as new:
        old.readline()
        new.readline()
        same = all(new.readline() == line.replace(b"\n", b",MFT\n") for line in old)
    print(f"\nwith indexes and journal / the MFT's rows alone = "
          f"{medians[1][0] / medians[0][0]:.3f} (CPU {medians[1][1] / medians[0][1]:.3f}; "
          f"at most 1.5 wanted); the MFT's rows {'equal' if same else 'DIFFER'}")


def bench_indexes(args, program, image, work):
    if not args.folder_indexes:
        print("\nno --folder-indexes program: folder indexes not timed")
        return
    folder = os.path.join(work, "indexes")
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "trewint.ini"), "w") as f:
        f.write(f"[Paths]\nmft_file = {image.replace('%', '%%')}\nlisting_file = MFT.csv\n")
    counts = subprocess.run([os.path.abspath(args.folder_indexes), image, "--count"],
                            capture_output=True, text=True, check=True).stdout.strip()
    print(f"\n{image}: every folder's index ({counts}) against the listing, in turns\n")
    print(f"load average before: {' '.join(f'{x:.2f}' for x in os.getloadavg())}")
    print("| run | time | CPU | peak memory |\n| --- | --- | --- | --- |")
    medians = measure_in_turns(args.runs, [
        ("trewint, mft_file = the volume image", [program], {"cwd": folder}),
        ("folder_indexes IMAGE --count", [os.path.abspath(args.folder_indexes), image, "--count"],
         {}),
    ])
    print(f"load average after: {' '.join(f'{x:.2f}' for x in os.getloadavg())}")
    print(f"\nfolder indexes / listing = {medians[1][0] / medians[0][0]:.3f}, "
          f"CPU {medians[1][1] / medians[0][1]:.3f}")


def list_in_turns(runs, program, work, first, second, wanted, others=()):
    """Times trewint listing the sources of `first` and `second`, each a
    (label, mft_file), in turns, and each of `others`, a (label, program,
    mft_file), in the same rounds; prints the ratio of the first two's
    medians and whether all the listings are equal."""
    runs_of = [(f"trewint, mft_file = {first[0]}", program, first[1]),
               (f"trewint, mft_file = {second[0]}", program, second[1])] + list(others)
    entries, folders = [], []
    for i, (label, prog, source) in enumerate(runs_of):
        folder = os.path.join(work, f"run {i}")
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, "trewint.ini"), "w") as f:
            f.write(f"[Paths]\nmft_file = {source.replace('%', '%%')}\nlisting_file = MFT.csv\n")
        folders.append(folder)
        entries.append((label, [prog], {"cwd": folder}))
    print(f"load average before: {' '.join(f'{x:.2f}' for x in os.getloadavg())}")
    print("| run | time | CPU | peak memory |\n| --- | --- | --- | --- |")
    medians = measure_in_turns(runs, entries)
    print(f"load average after: {' '.join(f'{x:.2f}' for x in os.getloadavg())}")
    # Compared in blocks: a child forked while this process held both
    # listings would report their size as its peak memory.
    listings = [os.path.join(folder, "MFT.csv") for folder in folders]
    same = all(filecmp.cmp(listings[0], other, shallow=False) for other in listings[1:])
    print(f"\nfrom {first[0]} / from {second[0]} = {medians[0][0] / medians[1][0]:.3f}, "
          f"CPU {medians[0][1] / medians[1][1]:.3f} "
          f"(listings {'equal' if same else 'DIFFER'}; at most {wanted} wanted)")
    for (label, _, _), median in zip(others, medians[2:]):
        print(f"{label} / from {second[0]} = {median[0] / medians[1][0]:.3f}, "
              f"CPU {median[1] / medians[1][1]:.3f}")


def evidence_file(image):
    """The E01 of `image`, made once; None without ewf-tools."""
    target = os.path.splitext(image)[0]
    evidence = target + ".E01"
    if os.path.exists(evidence):
        return evidence
    if not shutil.which("ewfacquire"):
        return None
    print(f"making {evidence}", flush=True)
    subprocess.run(["ewfacquire", "-u", "-q", "-t", target, "-f", "encase6",
                    "-c", "deflate:fast", "-S", "2GiB", image],
                   check=True, stdout=subprocess.DEVNULL)
    return evidence


def bench_ewf(args, program, image, work):
    evidence = evidence_file(image)
    if not evidence:
        print("\newf-tools are not installed: the evidence file is not compared")
        return
    print(f"\n{evidence} ({os.path.getsize(evidence) / 1e6:.0f} MB): trewint from the "
          "evidence file and from the raw image, in turns\n")
    others = []
    if args.before:
        others.append(("trewint before, mft_file = the E01", os.path.abspath(args.before),
                       evidence))
    list_in_turns(args.runs, program, work, ("the E01", evidence), ("the raw image", image), 1.5,
                  others)

def bench_body(args, program, vol_mft, work):
    """Times the listing with `body_file` against the listing without it,
    in turns, from the volume's $MFT; checks that the listings are equal.
    Then cat writes the listing's bytes, and the listing's and the body
    file's side by side, each into a file put in place of the last as
    trewint puts its outputs, in turns: what writing those bytes costs
    alone.  Then the two runs of trewint again, each run's outputs removed
    before it (untimed), as in a folder that has none yet."""
    print(f"\n{vol_mft}: trewint with and without body_file, in turns\n")
    entries, folders = [], []
    for i, body in enumerate((False, True)):
        folder = os.path.join(work, f"body {i}")
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, "trewint.ini"), "w") as f:
            f.write(f"[Paths]\nmft_file = {vol_mft.replace('%', '%%')}\n"
                    "listing_file = MFT.csv\n" + ("body_file = MFT.body\n" if body else ""))
        folders.append(folder)
        entries.append(("trewint, body_file" if body else "trewint", [program],
                        {"cwd": folder, "stdout_path": os.path.join(folder, "out.txt")}))
    listings = [os.path.join(folder, "MFT.csv") for folder in folders]
    body = os.path.join(folders[1], "MFT.body")
    copies = os.path.join(work, "cat")
    os.makedirs(copies, exist_ok=True)
    put = "cat '{0}' > {1}.partial && mv {1}.partial {1}"
    floors = [
        ("cat LISTING > file", ["sh", "-c", put.format(listings[1], "listing")],
         {"cwd": copies}),
        ("cat LISTING > file & cat BODY > file",
         ["sh", "-c", put.format(listings[1], "listing") + " & " +
          put.format(body, "body") + "; wait"], {"cwd": copies}),
    ]
    print(f"load average before: {' '.join(f'{x:.2f}' for x in os.getloadavg())}")
    print("| run | time | CPU | peak memory |\n| --- | --- | --- | --- |")
    medians = measure_in_turns(args.runs, entries)
    print(f"load average after: {' '.join(f'{x:.2f}' for x in os.getloadavg())}")
    same = filecmp.cmp(listings[0], listings[1], shallow=False)
    print(f"\nwith the body file / without = {medians[1][0] / medians[0][0]:.3f} "
          f"(CPU {medians[1][1] / medians[0][1]:.3f}; at most 1.3 wanted); listings "
          f"{'equal' if same else 'DIFFER'}; body file {os.path.getsize(body) / 1e6:.0f} MB, "
          f"listing {os.path.getsize(listings[0]) / 1e6:.0f} MB")

    print(f"\nthe same bytes written by cat, in turns\n")
    print("| run | time | CPU | peak memory |\n| --- | --- | --- | --- |")
    cats = measure_in_turns(args.runs, floors)
    print(f"\nwriting both / writing the listing = {cats[1][0] / cats[0][0]:.3f}")

    def remove_outputs(i):
        for name in ("MFT.csv", "MFT.body"):
            if os.path.exists(os.path.join(folders[i], name)):
                os.remove(os.path.join(folders[i], name))

    print(f"\n{vol_mft}: the same, each run's outputs removed before it\n")
    print("| run | time | CPU | peak memory |\n| --- | --- | --- | --- |")
    fresh = measure_in_turns(args.runs, entries, remove_outputs)
    print(f"load average after: {' '.join(f'{x:.2f}' for x in os.getloadavg())}")
    print(f"\nwith the body file / without = {fresh[1][0] / fresh[0][0]:.3f} "
          f"(CPU {fresh[1][1] / fresh[0][1]:.3f}; at most 1.3 wanted)")
    for i in range(len(folders)):
        remove_outputs(i)
    shutil.rmtree(copies)


def sha256_of(path):
    digest = hashlib.sha256()
    with open(path, "rb") as f:
        while block := f.read(4 << 20):
            digest.update(block)
    return digest.hexdigest()


def bench_copy(args, program, image, vol_mft, work):
    """Times the listing with `mft_copy` against the listing without it and
    against icat's extraction of the same MFT, in turns, from the image and
    from its E01; checks the copies and the digest printed."""
    if not shutil.which("icat"):
        print("\nsleuthkit is not installed: the copy is not compared")
        return
    sources = [("the volume image", image, ["icat", image, "0"])]
    evidence = evidence_file(image)
    if evidence:
        sources.append(("the E01", evidence, ["icat", "-i", "ewf", evidence, "0"]))
    else:
        print("\newf-tools are not installed: the copy from the E01 is not compared")
    want_digest = sha256_of(vol_mft)
    for label, source, icat in sources:
        print(f"\n{label}: trewint with and without mft_copy, and icat, in turns\n")
        runs_of = [("trewint", program, False), ("trewint, mft_copy", program, True)]
        if args.before:
            runs_of.append(("trewint before, mft_copy", os.path.abspath(args.before), True))
        entries, folders = [], []
        for i, (name, prog, copying) in enumerate(runs_of):
            folder = os.path.join(work, f"copy {i}")
            os.makedirs(folder, exist_ok=True)
            with open(os.path.join(folder, "trewint.ini"), "w") as f:
                f.write(f"[Paths]\nmft_file = {source.replace('%', '%%')}\n"
                        "listing_file = MFT.csv\n" + ("mft_copy = MFT.bin\n" if copying else ""))
            folders.append((folder, copying))
            entries.append((f"{name}, mft_file = {label}", [prog],
                            {"cwd": folder, "stdout_path": os.path.join(folder, "out.txt")}))
        icat_copy = os.path.join(work, "icat MFT.bin")
        entries.append((f"{' '.join(icat[:-2])} SOURCE 0 > file", icat,
                        {"stdout_path": icat_copy}))
        print(f"load average before: {' '.join(f'{x:.2f}' for x in os.getloadavg())}")
        print("| run | time | CPU | peak memory |\n| --- | --- | --- | --- |")
        medians = measure_in_turns(args.runs, entries)
        print(f"load average after: {' '.join(f'{x:.2f}' for x in os.getloadavg())}")
        listings = [os.path.join(folder, "MFT.csv") for folder, _ in folders]
        same_listings = all(filecmp.cmp(listings[0], other, shallow=False)
                            for other in listings[1:])
        copies_equal = filecmp.cmp(icat_copy, vol_mft, shallow=False)
        digests_right = True
        for folder, copying in folders:
            if not copying:
                continue
            copies_equal &= filecmp.cmp(os.path.join(folder, "MFT.bin"), vol_mft, shallow=False)
            with open(os.path.join(folder, "out.txt"), encoding="utf-8") as f:
                digests_right &= f"SHA-256 {want_digest}" in f.read()
        print(f"\nwith the copy / without = {medians[1][0] / medians[0][0]:.3f} "
              f"(CPU {medians[1][1] / medians[0][1]:.3f}; at most 1.3 wanted), "
              f"with the copy / icat = {medians[1][0] / medians[-1][0]:.3f} "
              f"(at most 1.0 wanted)")
        if args.before:
            print(f"before: with the copy / without = {medians[2][0] / medians[0][0]:.3f}, "
                  f"/ icat = {medians[2][0] / medians[-1][0]:.3f}")
        print(f"listings {'equal' if same_listings else 'DIFFER'}; copies "
              f"{'equal to' if copies_equal else 'DIFFER from'} icat's; digest printed "
              f"{'right' if digests_right else 'WRONG'}")
        for folder, _ in folders:
            for name in ("MFT.bin", "MFT.csv"):
                if os.path.exists(os.path.join(folder, name)):
                    os.remove(os.path.join(folder, name))
        os.remove(icat_copy)


if __name__ == "__main__":
    sys.exit(main())
