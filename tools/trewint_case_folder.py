"""Writes a folder of an end-to-end case of trewint: its trewint.ini, its
inputs (compressed with xz, or as they are), the outputs it must give and
case.json, which says what the run must do."""

import json
import lzma
import os
import shutil


def write_case(out, name, description, ini, inputs, expect, expected=None,
               raw_inputs=None):
    folder = os.path.join(out, name)
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    with open(os.path.join(folder, "trewint.ini"), "w", encoding="utf-8", newline="\n") as f:
        f.write(ini)
    for fname, data in inputs.items():
        with open(os.path.join(folder, fname + ".xz"), "wb") as f:
            f.write(lzma.compress(data, preset=9 | lzma.PRESET_EXTREME))
    for fname, data in (raw_inputs or {}).items():
        with open(os.path.join(folder, fname), "wb") as f:
            f.write(data)
    write_expectations(out, name, description, expect, expected)


def write_expectations(out, name, description, expect, expected=None):
    """Rewrites what case `name` must give (case.json and expected/),
    leaving its settings and inputs as they are."""
    folder = os.path.join(out, name)
    shutil.rmtree(os.path.join(folder, "expected"), ignore_errors=True)
    if expected:
        os.makedirs(os.path.join(folder, "expected"))
        for fname, data in expected.items():
            with open(os.path.join(folder, "expected", fname), "wb") as f:
                f.write(data)
    with open(os.path.join(folder, "case.json"), "w", encoding="utf-8") as f:
        json.dump({"description": description, "expect": expect}, f, indent=2,
                  ensure_ascii=False)
        f.write("\n")
