#!/usr/bin/env python3
"""check_layers.py on small trees made for each case: an include the wrong
way fails with its place named, the allowed ones pass."""
import pathlib
import subprocess
import sys
import tempfile

CHECK = pathlib.Path(__file__).with_name("check_layers.py")

# (what, files of the tree, the places the check must name; none: passes)
CASES = [
    ("each folder includes below itself",
     {"evidence/a.h": '#include "common/x.h"\n',
      "ntfs/b.cc": '#include "evidence/a.h"\n#include "common/x.h"\n',
      "trewint/c.cc": '#include "ntfs/b.h"\n#include "evidence/a.h"\n',
      "pennowick/d.cc": '#include "common/x.h"\n'},
     []),
    ("system headers and other folders are not layers",
     {"evidence/a.cc": '#include <zlib.h>\n#include "gtest/gtest.h"\n'
                       '#include "fuzz/fuzz_check.h"\n'},
     []),
    ("evidence reaching up to ntfs",
     {"evidence/ewf.h": '// x\n#include "ntfs/record.h"\n'},
     ["evidence/ewf.h:2: includes ntfs/"]),
    ("a test builder of ntfs reaching up to the program",
     {"ntfs/testing/builder.cc": '#include "trewint/listing.h"\n'},
     ["ntfs/testing/builder.cc:1: includes trewint/"]),
    ("common reaching into a program",
     {"common/file.cc": '  #  include "evidence/byte_source.h"\n'},
     ["common/file.cc:1: includes evidence/"]),
    ("one program including another",
     {"pennowick/scan.cc": '#include "trewint/settings.h"\n',
      "tarrabel/run.h": '#include "pennowick/report.h"\n'},
     ["pennowick/scan.cc:1: includes trewint/",
      "tarrabel/run.h:1: includes pennowick/"]),
]


def run(files):
    with tempfile.TemporaryDirectory() as tmp:
        root = pathlib.Path(tmp)
        for name, text in files.items():
            path = root / name
            path.parent.mkdir(parents=True, exist_ok=True)
            path.write_text(text)
        return subprocess.run([sys.executable, str(CHECK), "--root", tmp],
                              capture_output=True, text=True)


def main():
    failures = []
    for what, files, places in CASES:
        result = run(files)
        named = [line.split(", a layer")[0]
                 for line in result.stdout.splitlines()]
        want_status = 1 if places else 0
        if result.returncode != want_status or named != places:
            failures.append(f"{what}: status {result.returncode}, named "
                            f"{named}; wanted {want_status}, {places}")
    for failure in failures:
        print(failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
