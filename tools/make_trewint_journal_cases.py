#!/usr/bin/env python3
"""Writes trewint's end-to-end cases of the change journal, committed
xz-compressed so that they run unchanged on both builds (under Wine too).

    make_trewint_journal_cases.py --trewint PATH [--out tests/e2e/trewint]

The volume is made as tests/ntfs/run_journal.py makes it (mkntfs, ntfs-3g,
a journal written in and renamed into $Extend\\$UsnJrnl; root and FUSE),
and the checks of that test run on it first: every version 2 row of the
journal file equals what sleuthkit's usnjls lists, the rows read from the
raw $MFT with the $J copy equal those read from the volume, and the parent
paths are the expected ones.  The journal file and console lines of that
checked run are the cases' expectations.  Each run makes a new volume, so
every case is rewritten together.
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "ntfs"))
import run_journal  # noqa: E402
from trewint_case_folder import write_case  # noqa: E402


def read(path):
    with open(path, "rb") as f:
        return f.read()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--trewint", required=True)
    parser.add_argument("--out", default=os.path.join(ROOT, "tests", "e2e", "trewint"))
    args = parser.parse_args()
    why = run_journal.missing_tools()
    if why:
        sys.exit(why)
    program = os.path.abspath(args.trewint)
    work = tempfile.mkdtemp(prefix="journal_cases_")
    try:
        image, copy, folders = run_journal.make_volume(work)
        _, failures = run_journal.check(program, work, image, copy, folders)
        if failures:
            sys.exit("\n".join(failures))
        from_volume = os.path.join(work, "from volume")
        from_copies = os.path.join(work, "from copies")
        journal_csv = read(os.path.join(from_volume, "journal.csv")).replace(b"\r\n", b"\n")
        # The console of a run from the image, named as the case names it.
        case_run = os.path.join(work, "case")
        os.makedirs(case_run)
        shutil.copy(image, os.path.join(case_run, "volume.img"))
        ini = ("[Paths]\nmft_file = volume.img\nlisting_file = MFT.csv\n"
               "journal_file = Journal.csv\n")
        with open(os.path.join(case_run, "trewint.ini"), "w") as f:
            f.write(ini)
        done = subprocess.run([program], cwd=case_run, capture_output=True, text=True,
                              check=True)
        if read(os.path.join(case_run, "Journal.csv")).replace(b"\r\n", b"\n") != journal_csv:
            sys.exit("the case's run gives another journal file")
        write_case(
            args.out, "volume_with_journal",
            "A volume image (mkntfs, ntfs-3g) given a change journal in "
            "$Extend\\$UsnJrnl: $J sparse for its first MiB, records of "
            "versions 2, 3 and 4 and gaps to the end of a page, a folder "
            "that the journal alone names.  Its version 2 rows equal what "
            "usnjls lists; the journal file is written beside the listing.",
            ini, {"volume.img": read(image)},
            {"status": 0, "stdout": done.stdout.splitlines(),
             "outputs": {"Journal.csv": "Journal.csv"},
             "unchanged": ["volume.img"]},
            {"Journal.csv": journal_csv})
        mft = read(os.path.join(from_copies, "MFT.bin"))
        j = read(os.path.join(from_copies, "J.bin"))
        ini = ("[Paths]\nmft_file = MFT.bin\nlisting_file = MFT.csv\n"
               "usn_journal_file = UsnJrnl_J.bin\njournal_file = Journal.csv\n")
        lines = [line for line in done.stdout.splitlines()
                 if not line.startswith("NTFS volume")]
        write_case(
            args.out, "usn_journal_file_beside_a_raw_mft",
            "The same volume's $MFT and $UsnJrnl:$J, each copied out alone "
            "(icat): the journal file equals the one read from the volume; "
            "the $J copy's zeros where the stream was sparse are passed "
            "over.",
            ini, {"MFT.bin": mft, "UsnJrnl_J.bin": j},
            {"status": 0, "stdout": lines,
             "outputs": {"Journal.csv": "Journal.csv"},
             "unchanged": ["MFT.bin", "UsnJrnl_J.bin"]},
            {"Journal.csv": journal_csv})
        header = journal_csv.split(b"\n")[0] + b"\n"
        write_case(
            args.out, "journal_of_a_raw_mft_alone",
            "A raw $MFT without usn_journal_file: there is no journal to "
            "read, and the journal file holds its header row alone.",
            "[Paths]\nmft_file = MFT.bin\nlisting_file = MFT.csv\n"
            "journal_file = Journal.csv\n",
            {"MFT.bin": mft},
            {"status": 0, "stdout": lines,
             "outputs": {"Journal.csv": "Journal.csv"}},
            {"Journal.csv": header})
        write_case(
            args.out, "journal_file_is_the_usn_journal_file",
            "journal_file names the $J copy that the run reads, spelled "
            "another way: the run stops before anything is opened for "
            "writing, and the copy is left as it was.",
            "[Paths]\nmft_file = MFT.bin\nlisting_file = MFT.csv\n"
            "usn_journal_file = UsnJrnl_J.bin\njournal_file = ./UsnJrnl_J.bin\n",
            {"MFT.bin": mft}, 
            {"status": "failure", "stdout": [],
             "stderr_contains": ["journal_file './UsnJrnl_J.bin' is the "
                                 "usn_journal_file 'UsnJrnl_J.bin', which the run "
                                 "reads; writing the journal file would destroy it"],
             "unchanged": ["UsnJrnl_J.bin"], "absent": ["MFT.csv"]},
            raw_inputs={"UsnJrnl_J.bin": b"\0" * 4096})
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
